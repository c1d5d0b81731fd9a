#include "replay/replay_keys.h"

#include <algorithm>
#include <optional>

namespace pelk {

namespace {

constexpr char escape = '\033';

// The key an escape sequence stands for, by its final byte and number:
// "ESC [ D" left, "ESC [ 5 ~" page up, "ESC O H" home, "ESC [ 1 ; 5 C"
// right with a modifier.
void moving_key(char final, int number, replay_request &req)
{
    switch (final) {
    case 'D':
        req.step -= 1;
        break;
    case 'C':
        req.step += 1;
        break;
    case 'H':
        req.first = true;
        break;
    case 'F':
        req.last = true;
        break;
    case '~':
        if (number == 5)
            req.step -= 10;
        else if (number == 6)
            req.step += 10;
        else if (number == 1 || number == 7)
            req.first = true;
        else if (number == 4 || number == 8)
            req.last = true;
        break;
    default:
        break;   // up, down and the rest move nothing
    }
}

// The length of the escape sequence at s (s[0] is ESC), 0 when it is cut
// off at the end, 1 for an escape alone (followed by a byte that begins
// no sequence). Its key goes into req.
size_t sequence(const char *s, size_t n, replay_request &req, bool act)
{
    if (n < 2)
        return 0;
    if (s[1] == 'O') {
        if (n < 3)
            return 0;
        if (act)
            moving_key(s[2], 0, req);
        return 3;
    }
    if (s[1] != '[')
        return 1;
    int number = 0;
    bool first_param = true;
    for (size_t i = 2; i < n; i++) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x40 && c <= 0x7e) {
            if (act)
                moving_key(static_cast<char>(c), number, req);
            return i + 1;
        }
        if (c >= '0' && c <= '9' && first_param)
            number = std::min(number * 10 + (c - '0'), 1000);
        else if (c == ';')
            first_param = false;
        else if (c < 0x20 || c > 0x3f)
            return i;   // not a sequence after all: ends before this byte
        if (i > 16)
            return i + 1;   // no key's sequence is this long
    }
    return 0;
}

// One byte while the prompt after "/" is open.
void prompt_byte(char c, replay_keyboard &kb, replay_request &req)
{
    req.changed = true;
    if (c == '\r' || c == '\n') {
        kb.prompting = false;
        req.jump = true;
        req.when = kb.prompt;
        kb.prompt.clear();
    } else if (c == 0x7f || c == '\b') {
        if (!kb.prompt.empty())
            kb.prompt.pop_back();
    } else if (c >= 0x20 && c < 0x7f && kb.prompt.size() < replay_prompt_room) {
        kb.prompt += c;
    }
}

// One byte that is no part of a sequence or the prompt.
void plain_byte(char c, replay_keyboard &kb, settings &set, replay_request &req)
{
    switch (c) {
    case ' ':
        req.play = !req.play;
        req.changed = true;
        return;
    case '+':
        req.faster++;
        req.changed = true;
        return;
    case '-':
        req.faster--;
        req.changed = true;
        return;
    case '/':
        kb.prompting = true;
        kb.prompt.clear();
        req.changed = true;
        return;
    default:
        break;
    }
    // The live monitor's keys, as live; a byte that is none is passed over.
    if (std::optional<key_actions> asked = apply_key(set, static_cast<unsigned char>(c))) {
        add_actions(req.live, *asked);
        req.changed = true;
        req.quit = req.quit || req.live.quit;
    }
}

} // namespace

void replay_keys(const char *bytes, size_t n, replay_keyboard &kb, settings &set, replay_request &req)
{
    std::string input = kb.pending + std::string(bytes, n);
    kb.pending.clear();
    for (size_t i = 0; i < input.size() && !req.quit;) {
        char c = input[i];
        if (c != escape) {
            if (kb.prompting)
                prompt_byte(c, kb, req);
            else
                plain_byte(c, kb, set, req);
            i++;
            continue;
        }
        size_t len = sequence(input.data() + i, input.size() - i, req, !kb.prompting);
        if (len == 0 && i + 1 < input.size()) {
            kb.pending = input.substr(i);   // the rest comes with the next read
            break;
        }
        if (len <= 1) {
            // Escape alone: the prompt is given up.
            if (kb.prompting) {
                kb.prompting = false;
                kb.prompt.clear();
            }
            req.changed = true;
            i++;
            continue;
        }
        req.changed = true;
        i += len;
    }
}

double replay_speed(double speed, int faster)
{
    for (; faster > 0; faster--)
        speed *= 2;
    for (; faster < 0; faster++)
        speed /= 2;
    return std::clamp(speed, 0.25, 64.0);
}

} // namespace pelk
