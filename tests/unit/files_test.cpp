// The files layer's inputs and outputs: what an open refuses, the same-file
// test by any name of the file, and reads that a pipe cuts short.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "input_file.h"
#include "output_file.h"

namespace {

struct Folder {
    std::string path;
    Folder() {
        char name[] = "/tmp/glyphsort-files-XXXXXX";
        path = mkdtemp(name);
    }
    ~Folder() {
        const std::string command = "rm -rf '" + path + "'";
        EXPECT_EQ(system(command.c_str()), 0);
    }
    std::string file(const char* name, const char* text) const {
        const std::string at = path + "/" + name;
        FILE* f = fopen(at.c_str(), "w");
        fputs(text, f);
        fclose(f);
        return at;
    }
};

TEST(InputFile, OpensRefusesAndCloses) {
    const Folder folder;
    const std::string text = folder.file("a.txt", "abc");
    InputFile input;
    ASSERT_EQ(input_open_path(input, text.c_str(), StandardStreams{}), INPUT_OPEN);
    EXPECT_GE(input.fd, 0);
    input_close(input);
    EXPECT_EQ(input.fd, -1);

    InputFile missing;
    EXPECT_EQ(input_open_path(missing, (folder.path + "/none").c_str(), StandardStreams{}), INPUT_MISSING);
    EXPECT_EQ(missing.error, ENOENT);
    EXPECT_EQ(missing.fd, -1);

    InputFile dir;
    EXPECT_EQ(input_open_path(dir, folder.path.c_str(), StandardStreams{}), INPUT_FOLDER);
    EXPECT_EQ(dir.fd, -1);

    // Standard input, here a folder for the test's span, is refused as a
    // path is, and is never closed.
    const int saved = dup(STDIN_FILENO);
    const int folder_fd = open(folder.path.c_str(), O_RDONLY);
    ASSERT_EQ(dup2(folder_fd, STDIN_FILENO), STDIN_FILENO);
    InputFile standard;
    EXPECT_EQ(input_open_standard(standard, StandardStreams{}), INPUT_FOLDER);
    ASSERT_EQ(dup2(saved, STDIN_FILENO), STDIN_FILENO);
    StandardStreams closed;
    closed.stdin_closed = 1;
    EXPECT_EQ(input_open_standard(standard, closed), INPUT_CLOSED);
    const int text_fd = open(text.c_str(), O_RDONLY);
    ASSERT_EQ(dup2(text_fd, STDIN_FILENO), STDIN_FILENO);
    close(text_fd);
    EXPECT_EQ(input_open_standard(standard, StandardStreams{}), INPUT_OPEN);
    EXPECT_EQ(standard.fd, STDIN_FILENO);
    input_close(standard);
    EXPECT_NE(fcntl(STDIN_FILENO, F_GETFD), -1);
    ASSERT_EQ(dup2(saved, STDIN_FILENO), STDIN_FILENO);
    close(saved);
    close(folder_fd);
}

// A pipe gives what its writer wrote so far; the whole read at an offset
// goes on across short reads of a file to its end.
TEST(InputFile, ReadsBlocks) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(write(ends[1], "abc", 3), 3);
    uint8_t block[16];
    EXPECT_EQ(input_read(ends[0], block, sizeof block), 3);
    close(ends[1]);
    EXPECT_EQ(input_read(ends[0], block, sizeof block), 0);
    close(ends[0]);
    EXPECT_EQ(input_read(-1, block, sizeof block), -1);

    const Folder folder;
    const std::string text = folder.file("a.txt", "0123456789");
    const int fd = open(text.c_str(), O_RDONLY);
    int failed = 0;
    EXPECT_EQ(input_read_whole_at(fd, block, sizeof block, 4, failed), 6u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 6), "456789");
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(input_read_at(fd, block, 2, 8), 2);
    close(fd);
    EXPECT_EQ(input_read_whole_at(-1, block, 4, 0, failed), 0u);
    EXPECT_EQ(failed, 1);
}

TEST(OutputFile, SameFileByAnyName) {
    const Folder folder;
    const std::string text = folder.file("a.txt", "abc");
    const std::string other = folder.file("b.txt", "abc");
    const std::string hard = folder.path + "/hard";
    const std::string soft = folder.path + "/soft";
    ASSERT_EQ(link(text.c_str(), hard.c_str()), 0);
    ASSERT_EQ(symlink(text.c_str(), soft.c_str()), 0);
    const int fd = open(text.c_str(), O_RDONLY);
    EXPECT_TRUE(output_path_is_input(text.c_str(), fd));
    EXPECT_TRUE(output_path_is_input(hard.c_str(), fd));
    EXPECT_TRUE(output_path_is_input(soft.c_str(), fd));
    EXPECT_FALSE(output_path_is_input(other.c_str(), fd));
    EXPECT_FALSE(output_path_is_input((folder.path + "/none").c_str(), fd));
    const int out = open(hard.c_str(), O_WRONLY);
    EXPECT_TRUE(output_fd_is_input(out, fd));
    close(out);
    // Devices are no regular file: /dev/null read and written is no clash.
    const int null_in = open("/dev/null", O_RDONLY);
    EXPECT_FALSE(output_path_is_input("/dev/null", null_in));
    close(null_in);
    close(fd);
}

// The output is opened without emptying it; output_empty empties a regular
// file and leaves a device alone.
TEST(OutputFile, OpenedWholeEmptiedLater) {
    const Folder folder;
    const std::string text = folder.file("a.txt", "abc");
    FILE* const out = output_open(text.c_str());
    ASSERT_NE(out, nullptr);
    struct stat st;
    ASSERT_EQ(stat(text.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 3);
    EXPECT_TRUE(output_empty(fileno(out)));
    ASSERT_EQ(stat(text.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    fclose(out);

    FILE* const made = output_open((folder.path + "/new").c_str());
    ASSERT_NE(made, nullptr);
    fclose(made);
    EXPECT_EQ(stat((folder.path + "/new").c_str(), &st), 0);

    FILE* const null = output_open("/dev/null");
    ASSERT_NE(null, nullptr);
    EXPECT_TRUE(output_empty(fileno(null)));
    fclose(null);

    errno = 0;
    EXPECT_EQ(output_open(folder.path.c_str()), nullptr);
    EXPECT_EQ(errno, EISDIR);
}

}  // namespace
