/*
 * Spreads numbered pieces of work over forked processes and hands their results on in index order.
 * Each worker runs every jobs-th piece and writes it to its own pipe as one block of bytes. The
 * parent polls the pipes, cuts whole results out of what has arrived and keeps early ones in a map
 * until their turn comes. When a process cannot be had, the run starts again without children.
 * Each index is delivered once, as a real result or as an unfinished one.
 */
#include "Workers.h"

#include "platform/posix/Interruption.h"
#include "platform/posix/PosixFile.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <map>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace batch {
namespace {

constexpr long kMaxJobs = 8;

// A result on the wire: index, the lengths of err, out and the names held,
// its flags, then err, out and the names.
// Both ends are this program, so sizes travel as size_t.
struct Header {
    // The parent's key for the result, since results from different workers arrive in no fixed
    // order.
    std::size_t index;
    std::size_t errLength;
    std::size_t outLength;
    std::size_t namesLength;
    bool ok;
    bool invalidFound;
    bool changed;
    bool read;
};

// The names held: for each list its count, then each name's length in
// units and its units.
std::string PackNames(const FileOutput& output)
{
    // UnpackNames reads the same layout, so the order of the lists and the width of the numbers
    // must change in both. With an 8-byte size_t, one invalid name "ab" and no valid one take 8 +
    // 8 + 4 + 8 = 28 bytes.
    std::string packed;
    const auto add = [&packed](std::size_t number) {
        packed.append(reinterpret_cast<const char*>(&number), sizeof number);
    };
    for (const std::vector<String16>* names : {&output.invalidHeld, &output.validHeld}) {
        add(names->size());
        for (const String16& name : *names) {
            add(name.size());
            packed.append(reinterpret_cast<const char*>(name.data()), name.size() * sizeof(char16_t));
        }
    }
    return packed;
}

// Needs the whole block that PackNames built, because the counts and lengths in it are used as
// they stand. TakeResults calls it only once all of a result's bytes have arrived.
void UnpackNames(std::string_view packed, FileOutput& output)
{
    const auto take = [&packed] {
        std::size_t number = 0;
        // Copied rather than read through a pointer: after a name of odd length the next number is
        // not aligned for size_t.
        std::memcpy(&number, packed.data(), sizeof number);
        packed.remove_prefix(sizeof number);
        return number;
    };
    for (std::vector<String16>* names : {&output.invalidHeld, &output.validHeld}) {
        names->resize(take());
        for (String16& name : *names) {
            name.resize(take());
            std::memcpy(name.data(), packed.data(), name.size() * sizeof(char16_t));
            packed.remove_prefix(name.size() * sizeof(char16_t));
        }
    }
}

// How often the parent looks for a signal while it waits for results.
constexpr int kPollMs = 200;

// Runs the pieces first, first + jobs, first + 2 * jobs and so on: with 3 jobs, worker 1 takes 1,
// 4, 7. It must not return, or the child would go on in the parent's fork loop. Leaving by _exit
// also keeps it from flushing stdio buffers or running exit handlers inherited from the parent.
[[noreturn]] void Worker(int out, std::size_t first, std::size_t count, int jobs,
                         const std::function<FileOutput(std::size_t)>& work)
{
    // Asked to end, a worker finishes the file it is on and begins no other.
    for (std::size_t index = first; index < count && posix::EndingSignal() == 0;
         index += static_cast<std::size_t>(jobs)) {
        const FileOutput output = work(index);
        const std::string names = PackNames(output);
        const Header header{index,     output.err.size(),   output.out.size(), names.size(),
                            output.ok, output.invalidFound, output.changed,    output.read};
        // The header goes first because its lengths tell the parent where this result ends and the
        // next begins.
        try {
            posix::WriteAll(out, reinterpret_cast<const char*>(&header), sizeof header, "the results pipe");
            posix::WriteAll(out, output.err.data(), output.err.size(), "the results pipe");
            posix::WriteAll(out, output.out.data(), output.out.size(), "the results pipe");
            posix::WriteAll(out, names.data(), names.size(), "the results pipe");
        } catch (const posix::IoError&) {
            ::_exit(1); // the parent is gone
        }
    }
    ::_exit(0);
}

// Reads what one worker sends, as it arrives.
struct Channel {
    int fd;
    pid_t pid;
    // Bytes received that do not yet make a whole result.
    std::string pending;
    // False after end of file or a read error, so that the pipe is polled no more. The descriptor
    // itself is closed at the end of the run.
    bool open = true;
};

// Takes whole results off the front of `pending`.
void TakeResults(std::string& pending, std::map<std::size_t, FileOutput>& results)
{
    // One read may bring part of a result or several at once. With a 40-byte header, 5 bytes of
    // err, 100 of out and 28 of names, a result takes 173 bytes; out of 200 pending, one is taken
    // and 27 wait for the next read.
    while (pending.size() >= sizeof(Header)) {
        Header header{};
        std::memcpy(&header, pending.data(), sizeof header);
        const std::size_t total = sizeof header + header.errLength + header.outLength + header.namesLength;
        if (pending.size() < total) {
            return;
        }
        FileOutput output;
        output.err = pending.substr(sizeof header, header.errLength);
        output.out = pending.substr(sizeof header + header.errLength, header.outLength);
        UnpackNames(std::string_view(pending).substr(sizeof header + header.errLength + header.outLength,
                                                     header.namesLength),
                    output);
        output.ok = header.ok;
        output.invalidFound = header.invalidFound;
        output.changed = header.changed;
        output.read = header.read;
        results.emplace(header.index, std::move(output));
        pending.erase(0, total);
    }
}

// Stands in for a piece that gave no result, so that its index is still delivered.
FileOutput Unfinished(Ending ending)
{
    FileOutput output;
    output.ok = false;
    output.ending = ending;
    return output;
}

} // namespace

// With 4 processors, 10 pieces that wait for the disk want 16 processes, are cut to 10 by the
// count and to 8 by the limit. A processor count that cannot be had (-1) is taken as 1, and no
// pieces at all still give 1.
int Jobs(std::size_t count, bool waitsForDisk)
{
    const long processors = std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN));
    const long wanted = waitsForDisk ? 4 * processors : processors;
    return static_cast<int>(std::clamp<long>(std::min<long>(wanted, static_cast<long>(count)), 1, kMaxJobs));
}

void RunInWorkers(std::size_t count, int jobs, const std::function<FileOutput(std::size_t)>& work,
                  const std::function<void(std::size_t, const FileOutput&)>& deliver)
{
    // The signal is looked at before each piece, so after one arrives the rest are still
    // delivered, as interrupted.
    if (jobs <= 1) {
        for (std::size_t index = 0; index < count; ++index) {
            deliver(index, posix::EndingSignal() == 0 ? work(index) : Unfinished(Ending::Interrupted));
        }
        return;
    }
    std::fflush(nullptr); // nothing buffered is written twice by the children
    std::vector<Channel> channels;
    for (int job = 0; job < jobs; ++job) {
        int ends[2];
        // A failed pipe or fork only ends the loop; the count of channels shows it afterwards.
        if (::pipe(ends) != 0) {
            break;
        }
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(ends[0]);
            // The child inherits the read ends of the workers started before it. Kept open, they
            // would hide from those workers that the parent is gone, as a pipe fails a write only
            // when no reader is left.
            for (const Channel& other : channels) {
                ::close(other.fd);
            }
            Worker(ends[1], static_cast<std::size_t>(job), count, jobs, work);
        }
        ::close(ends[1]);
        // The parent has let go of the write end before the next fork, so only its worker holds it
        // and the pipe reaches end of file when that worker ends.
        if (pid < 0) {
            ::close(ends[0]);
            break;
        }
        channels.push_back(Channel{ends[0], pid, {}});
    }
    if (channels.size() != static_cast<std::size_t>(jobs)) {
        // Not every process could be had: no piece is left to a missing one.
        for (Channel& channel : channels) {
            ::kill(channel.pid, SIGKILL);
            ::close(channel.fd);
            ::waitpid(channel.pid, nullptr, 0);
        }
        // Nothing has been delivered up to here, so beginning again at piece 0 gives no index
        // twice. Pieces that a killed worker had begun are run again.
        RunInWorkers(count, 1, work, deliver);
        return;
    }
    // Results that arrived before their turn.
    std::map<std::size_t, FileOutput> results;
    std::size_t next = 0;
    bool forwarded = false;
    std::vector<char> buffer(1 << 16);
    while (next < count) {
        std::vector<pollfd> waiting;
        for (const Channel& channel : channels) {
            if (channel.open) {
                waiting.push_back(pollfd{channel.fd, POLLIN, 0});
            }
        }
        if (waiting.empty()) {
            break;
        }
        // The timeout lets the loop look for a signal even when no worker sends. After a timeout
        // each revents is 0, so nothing is read below.
        if (::poll(waiting.data(), waiting.size(), kPollMs) < 0 && errno != EINTR) {
            break;
        }
        if (const int signal = posix::EndingSignal(); signal != 0 && !forwarded) {
            // Sent to this process alone, the request reaches the workers too.
            for (const Channel& channel : channels) {
                ::kill(channel.pid, signal);
            }
            forwarded = true;
        }
        for (Channel& channel : channels) {
            const auto ready = std::find_if(waiting.begin(), waiting.end(),
                                            [&channel](const pollfd& p) { return p.fd == channel.fd; });
            // Any event counts, not just POLLIN: a worker that closed its end may show only as a
            // hang-up, and the read that follows then returns 0 and closes the channel.
            if (ready == waiting.end() || ready->revents == 0) {
                continue;
            }
            const ssize_t got = ::read(channel.fd, buffer.data(), buffer.size());
            if (got > 0) {
                channel.pending.append(buffer.data(), static_cast<std::size_t>(got));
                TakeResults(channel.pending, results);
            } else if (got == 0 || errno != EINTR) {
                channel.open = false;
            }
        }
        // Delivers as far as the results have no gap. With next at 2 and results 2, 3 and 5 at
        // hand, 2 and 3 go out and 5 waits for 4.
        for (auto found = results.find(next); found != results.end(); found = results.find(++next)) {
            deliver(next, found->second);
            results.erase(found);
        }
    }
    // Closed before the wait: a worker blocked on a full pipe then fails its write and ends, where
    // otherwise waitpid could wait for it forever.
    for (Channel& channel : channels) {
        ::close(channel.fd);
        int status = 0;
        ::waitpid(channel.pid, &status, 0);
    }
    // Pieces never begun, or whose process died before sending them.
    const Ending unfinished = posix::EndingSignal() != 0 ? Ending::Interrupted : Ending::ProcessDied;
    // A result behind a gap is still used. If 4 never came but 5 did, 4 is delivered as unfinished
    // and 5 as it arrived.
    for (; next < count; ++next) {
        const auto found = results.find(next);
        deliver(next, found != results.end() ? found->second : Unfinished(unfinished));
    }
}

} // namespace batch
