// output_capture.h - captures what the process writes to standard output or
// standard error (file descriptor level, so C stdio and puts are seen).
#ifndef CORVANE_TESTS_SUPPORT_OUTPUT_CAPTURE_H
#define CORVANE_TESTS_SUPPORT_OUTPUT_CAPTURE_H

#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace corvane_test {

class OutputCapture {
public:
    // fd is STDOUT_FILENO or STDERR_FILENO.
    explicit OutputCapture(int fd) : fd_(fd), stream_(fd == STDERR_FILENO ? stderr : stdout) {
        std::fflush(stream_);
        file_ = std::tmpfile();
        if (file_ == nullptr) throw std::runtime_error("tmpfile failed");
        saved_ = ::dup(fd_);
        ::dup2(::fileno(file_), fd_);
    }
    ~OutputCapture() {
        Stop();
        if (file_ != nullptr) std::fclose(file_);
    }
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    // Ends the capture and returns everything written during it.
    std::string Stop() {
        if (saved_ >= 0) {
            std::fflush(stream_);
            ::dup2(saved_, fd_);
            ::close(saved_);
            saved_ = -1;
            std::rewind(file_);
            char buf[4096];
            std::size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) text_.append(buf, n);
        }
        return text_;
    }

private:
    int fd_;
    std::FILE* stream_;
    std::FILE* file_ = nullptr;
    int saved_ = -1;
    std::string text_;
};

}  // namespace corvane_test

#endif  // CORVANE_TESTS_SUPPORT_OUTPUT_CAPTURE_H
