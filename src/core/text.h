// The one sanitiser for outside text: names, arguments, file contents and
// damaged lines that reach a capture file or a terminal. Applied where the
// text enters, not at each print.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pelk {

// A C0 control character or DEL: a line end, a tab, an escape.
constexpr bool is_control(unsigned char c)
{
    return c < 0x20 || c == 0x7f;
}

// How a capture line takes a text.
enum class field_rule {
    field,       // a field among others: the separator ',' would add a field
    last_field,  // the line's last field: a ',' cannot split it
};

// One byte as it enters a capture line: a control character, and the
// separator unless the text is the line's last field, become '?'.
constexpr char capture_char(char c, field_rule rule = field_rule::field)
{
    unsigned char u = static_cast<unsigned char>(c);
    if (is_control(u) || (c == ',' && rule == field_rule::field))
        return '?';
    return c;
}

// text as it enters a capture line (see capture_char).
inline std::string capture_text(std::string_view text, field_rule rule = field_rule::field)
{
    std::string out(text);
    for (char &c : out)
        c = capture_char(c, rule);
    return out;
}

// The same into a fixed buffer of size bytes (per-interval lines allocate
// nothing): cut to size - 1 bytes and ended with '\0'.
inline void capture_text(std::string_view text, char *out, size_t size, field_rule rule = field_rule::field)
{
    if (size == 0)
        return;
    size_t k = 0;
    for (; k < text.size() && k + 1 < size && text[k] != '\0'; k++)
        out[k] = capture_char(text[k], rule);
    out[k] = '\0';
}

// text as a message on a terminal quotes it: control characters, the UTF-8
// forms of the C1 controls (U+0080 to U+009F, which some terminals act on)
// and bytes that are not UTF-8 are written as \n, \t, \r or \xHH, and a
// backslash is doubled, so that no quoted text can move the cursor, retitle
// the terminal or pass for another line.
inline std::string shown_text(std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    auto escaped = [&out](unsigned char c) {
        out += "\\x";
        out += hex[c >> 4];
        out += hex[c & 0xf];
    };
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c == '\\')
                out += "\\\\";
            else if (c == '\n')
                out += "\\n";
            else if (c == '\t')
                out += "\\t";
            else if (c == '\r')
                out += "\\r";
            else if (is_control(c))
                escaped(c);
            else
                out += static_cast<char>(c);
            i++;
            continue;
        }
        // The length of a well-formed UTF-8 sequence starting here, 0 if none.
        size_t n = c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
        if (n == 0 || i + n > text.size())
            n = 0;
        for (size_t k = 1; k < n; k++)
            if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80)
                n = 0;
        if (n == 3) {
            unsigned char c1 = static_cast<unsigned char>(text[i + 1]);
            if ((c == 0xe0 && c1 < 0xa0) || (c == 0xed && c1 >= 0xa0))
                n = 0;   // overlong, or a surrogate
        } else if (n == 4) {
            unsigned char c1 = static_cast<unsigned char>(text[i + 1]);
            if ((c == 0xf0 && c1 < 0x90) || (c == 0xf4 && c1 >= 0x90))
                n = 0;   // overlong, or beyond U+10FFFF
        }
        bool c1_control = n == 2 && c == 0xc2 && static_cast<unsigned char>(text[i + 1]) < 0xa0;
        if (n == 0 || c1_control) {
            size_t bytes = c1_control ? 2 : 1;
            for (size_t k = 0; k < bytes; k++)
                escaped(static_cast<unsigned char>(text[i + k]));
            i += bytes;
            continue;
        }
        out.append(text.substr(i, n));
        i += n;
    }
    return out;
}

} // namespace pelk
