// Where pelk-report and pelk-export put what they write.
//
// An output named with -o is written the way the kind of file it is asks
// for. A regular file, or a name not taken yet, is written beside its name
// and renamed over it when complete, so a failure leaves what was there.
// A device, a FIFO or a symbolic link is never replaced: the text is
// written into it (into the link's target) as a shell redirection would;
// a link that points nowhere is refused rather than followed to create a
// file. An output that is one of the program's inputs is refused.
//
// Temporary files and directories made on the way are removed on every
// exit path, including the signals that end a program from a terminal or
// a service manager (SIGINT, SIGTERM, SIGHUP, SIGQUIT).
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace pelk {

// The input that path would overwrite (the same file by device and inode,
// through any link), or empty when there is none.
std::string output_is_input(const std::string &path, const std::vector<std::string> &inputs);

// Opens path as above, lets write put the text into the stream and closes
// it. Returns false with error set to the reason (one line) when path
// cannot be written or write returned false; a regular file is then as it
// was before.
bool write_output(const std::string &path, const std::function<bool(std::FILE *)> &write, std::string &error);

// Makes SIGINT, SIGTERM, SIGHUP and SIGQUIT remove the temporaries
// registered below before they end the program (with that signal, as
// before). A signal the program was started with ignored stays ignored.
void remove_temporaries_on_signal();

// A temporary file, or a directory of files, removed when this goes out of
// scope or one of those signals ends the program; release() once it has
// been renamed into place. At most a few are registered at a time.
struct scoped_temporary {
    scoped_temporary(const std::string &path, bool directory);
    ~scoped_temporary();
    void release();
    scoped_temporary(const scoped_temporary &) = delete;
    scoped_temporary &operator=(const scoped_temporary &) = delete;

  private:
    int slot = -1;
    std::string path;
    bool directory = false;
};

// Removes the files of dir (not its subdirectories) and dir itself.
void remove_directory(const std::string &dir);

} // namespace pelk
