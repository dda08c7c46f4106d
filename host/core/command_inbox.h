// command_inbox.h - CommandInbox, commands and deltas from the site tools for the session to send.
//
// Device commands and configuration deltas from the host's site tools (the
// live view's POST /api/command and /api/delta), handed to the session's
// thread, which sends them to the module between its watchdog messages as
// it sends the steps of a command script. A tool's thread never calls into
// the module itself, and nothing is sent before Open or after Close.
//
// Thread-safe: Submit from any thread; Take from the session's thread.
#ifndef CORVANE_HOST_CORE_COMMAND_INBOX_H
#define CORVANE_HOST_CORE_COMMAND_INBOX_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace corvane::host {

class CommandInbox {
public:
    enum class Type { Command, Delta };

    struct Item {
        Type What = Type::Command;
        std::string Text;
        std::string Origin;  // who sent it, for the console and the event log
        // Set by Done; Submit waits for it.
        struct Outcome;
        std::shared_ptr<Outcome> Result;
    };

    // Hands text to the session and waits up to wait for it to be sent. On
    // failure (the session is not running, or did not take it in time)
    // returns false with a reason.
    bool Submit(Type what, std::string text, std::string origin, std::chrono::milliseconds wait,
                std::string& error);

    // The session: opens the inbox after Open and closes it before Close;
    // Submit refuses while closed.
    void Open();
    void Close();

    // The session: takes every waiting item. It sends each and calls Done.
    std::vector<Item> Take();
    static void Done(const Item& item, bool sent);

private:
    std::mutex Mutex;
    bool IsOpen = false;
    std::deque<Item> Waiting;
};

struct CommandInbox::Item::Outcome {
    std::mutex Mutex;
    std::condition_variable Changed;
    bool Finished = false;
    bool Sent = false;
};

}  // namespace corvane::host

#endif  // CORVANE_HOST_CORE_COMMAND_INBOX_H
