// vistaurbe-proxy: the desktop's proxy for an address, asked of libproxy in
// a process of its own. One address a line on standard input, one answer a
// line on standard output:
//
//   ok <proxy> [<proxy>...]   libproxy's list ("direct://", "http://host:port"...)
//   plain <proxy> [...]       the same, read from the settings alone: no proxy
//                             script was fetched or run for it
//   fail <why>                unfetched: the proxy script could not be fetched
//                             unrunnable: no runner for proxy scripts is installed
//                             script: the script failed or gave no usable answer
//                             lookup: libproxy could not answer
//                             memory: the script took more than kMaxResident
//                                     (the helper then ends)
//
// libproxy has no time limit of its own: a proxy script may never arrive, or
// loop. The program ends this process when an answer overstays and starts
// another, so nothing here needs to watch the time. Nor has it a memory
// limit, and none of the kernel's fits: the script runner (JavaScriptCore)
// reserves tens of gigabytes of address space, all of it writable, at its
// start, so that RLIMIT_AS and RLIMIT_DATA stop every script, not just a
// greedy one. What is resident is watched instead, while a question is
// answered, by a thread of this process, often enough that no script
// allocating as fast as a processor can fill memory passes the limit.
#include <proxy.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kMaxQuestion = 4096;     // an address: scheme, host and port
constexpr std::size_t kMaxDiagnostics = 64 * 1024;
constexpr std::size_t kMaxProxies = 8;
constexpr std::size_t kMaxProxyLength = 1024;
// Resident memory at which a script is stopped, and how often it is read:
// the program promises 256 MB; memory is filled at most a few gigabytes a
// second, and the margin left covers a read missed by a busy machine.
constexpr long kMaxResident = 192L * 1024 * 1024;
constexpr auto kWatchEvery = std::chrono::milliseconds(2);

std::atomic<bool> answering{false};

long residentBytes(int statm)
{
    char text[128];
    const ssize_t got = pread(statm, text, sizeof text - 1, 0);
    if (got <= 0)
        return 0;
    text[got] = '\0';
    long size = 0;
    long resident = 0;
    if (std::sscanf(text, "%ld %ld", &size, &resident) != 2)
        return 0;
    return resident * sysconf(_SC_PAGESIZE);
}

// Sleeps until a question is being answered, then reads the resident size
// until it is answered; over the limit, the process says so and ends.
[[noreturn]] void watchMemory(int statm)
{
    for (;;) {
        answering.wait(false);
        while (answering.load()) {
            if (residentBytes(statm) > kMaxResident) {
                static constexpr char kSaid[] = "fail memory\n";
                [[maybe_unused]] const ssize_t wrote = write(STDOUT_FILENO, kSaid, sizeof kSaid - 1);
                _exit(5);
            }
            std::this_thread::sleep_for(kWatchEvery);
        }
    }
}

// libproxy's answer reads "direct://" alike for a proxy script that said
// DIRECT, one that could not be fetched, one that could not be run and one
// that threw or answered nonsense; only its diagnostics tell them apart.
// They are written to standard error, which here is a file in memory,
// emptied before each question and read after it.
void clearDiagnostics()
{
    if (ftruncate(STDERR_FILENO, 0) == 0)
        lseek(STDERR_FILENO, 0, SEEK_SET);
}

std::string diagnostics()
{
    std::string text(kMaxDiagnostics, '\0');
    const ssize_t got = pread(STDERR_FILENO, text.data(), text.size(), 0);
    text.resize(got > 0 ? std::size_t(got) : 0);
    return text;
}

bool mentions(const std::string &text, std::string_view words)
{
    return text.find(words) != std::string::npos;
}

// What the proxy script itself returned ("PROXY a:3128; DIRECT"), as the
// diagnostics show it; nullopt-like empty when no script ran.
std::string_view scriptReturned(const std::string &text, bool &ran)
{
    static constexpr std::string_view kReturned = "Pacrunner returned: ";
    const std::size_t at = text.rfind(kReturned);
    ran = at != std::string::npos;
    if (!ran)
        return {};
    const std::size_t from = at + kReturned.size();
    const std::size_t end = text.find('\n', from);
    return std::string_view(text).substr(from, end == std::string::npos ? std::string::npos : end - from);
}

// A script's answer whose first entry is DIRECT: libproxy's "direct://" then
// is the script's own word.
bool saysDirect(std::string_view returned)
{
    std::size_t at = 0;
    while (at < returned.size() && std::isspace(static_cast<unsigned char>(returned[at])))
        ++at;
    static constexpr std::string_view kDirect = "DIRECT";
    if (returned.size() - at < kDirect.size())
        return false;
    for (std::size_t i = 0; i < kDirect.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(returned[at + i])) != kDirect[i])
            return false;
    }
    const std::size_t after = at + kDirect.size();
    return after == returned.size() || returned[after] == ';' || std::isspace(static_cast<unsigned char>(returned[after]));
}

bool printable(const char *entry)
{
    const std::size_t length = std::strlen(entry);
    if (length == 0 || length > kMaxProxyLength)
        return false;
    for (std::size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(entry[i]);
        if (c <= ' ' || c == 0x7f)
            return false;
    }
    return true;
}

std::string answer(pxProxyFactory *factory, const char *address)
{
    clearDiagnostics();
    char **proxies = px_proxy_factory_get_proxies(factory, address);
    const std::string said = diagnostics();
    bool ran = false;
    const std::string_view returned = scriptReturned(said, ran);
    if (!proxies)
        return mentions(said, "Using pacrunner") ? "fail script" : "fail lookup";
    std::vector<std::string> kept;
    for (char **entry = proxies; *entry && kept.size() < kMaxProxies; ++entry) {
        if (printable(*entry))
            kept.emplace_back(*entry);
    }
    px_proxy_factory_free_proxies(proxies);
    const bool direct = kept.size() == 1 && kept.front() == "direct://";
    if (direct && mentions(said, "Unable to download PAC!"))
        return "fail unfetched";
    if (direct && mentions(said, "Unable to find a required pacrunner!"))
        return "fail unrunnable";
    if (direct && ran && !saysDirect(returned))
        return "fail script";
    if (kept.empty())
        return "fail lookup";
    // A script named, fetched or run: its runner (JavaScriptCore) is in use.
    const bool scripted = mentions(said, "pac+") || mentions(said, "wpad") || mentions(said, "PAC")
        || mentions(said, "Using pacrunner");
    std::string line = scripted ? "ok" : "plain";
    for (const std::string &proxy : kept)
        line += ' ' + proxy;
    return line;
}

} // namespace

int main(int argc, char **argv)
{
    // Ends with the program that started it, however that ends.
    if (argc != 2)
        return 2;
    const long parent = std::strtol(argv[1], nullptr, 10);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        return 0;

    const int memory = memfd_create("libproxy-diagnostics", MFD_CLOEXEC);
    if (memory < 0 || dup2(memory, STDERR_FILENO) < 0)
        return 3;
    close(memory);
    setenv("_PX_DEBUG", "1", 1);
    pxProxyFactory *factory = px_proxy_factory_new();
    if (!factory)
        return 4;

    const int statm = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (statm < 0)
        return 5;
    std::thread(watchMemory, statm).detach();

    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    char question[kMaxQuestion];
    while (std::fgets(question, sizeof question, stdin)) {
        const std::size_t length = std::strlen(question);
        if (length == 0 || question[length - 1] != '\n') {
            // Longer than any address the program asks about: skipped whole.
            int c = 0;
            while ((c = std::fgetc(stdin)) != EOF && c != '\n') {
            }
            std::puts("fail lookup");
            continue;
        }
        question[length - 1] = '\0';
        answering.store(true);
        answering.notify_one();
        const std::string said = answer(factory, question);
        answering.store(false);
        std::puts(said.c_str());
    }
    // The program is gone. libproxy is not torn down: its script runner
    // can crash doing so, and the process's end frees everything anyway.
    std::fflush(stdout);
    _exit(0);
}
