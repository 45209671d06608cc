// Listing and recovering a large NTFS volume next to The Sleuth Kit in the same run: `korvalen ls -r
// --json` against `fls -r -p`, and `korvalen recover /` against `tsk_recover -e`, each the best of
// five runs (a shared machine's noise falls on the slower ones), with the peak memory of each. A recovery
// also runs into a memory file system, where the file system's own cost of making files weighs least, and the
// cost of only making the same files (create, write, close; nothing read) is measured as the floor any
// recovery stands on.
//
// usage: ntfs_peers_bench KORVALEN IMAGE [--list-only | OUTPUT_FOLDER...]
// IMAGE comes from bench/make-ntfs-volume.sh; the peers come from Debian's package "sleuthkit" and
// are compared only when installed.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct measured {
    double seconds = -1;  // -1: did not run or failed
    long peak_kib = 0;
};

// Runs a command with its output into a file (or nowhere), waiting for it; its wall time and peak
// memory.
measured run_once(const std::vector<std::string>& command, const std::string& output) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(out >= 0 ? out : null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        std::vector<char*> argv;
        for (const std::string& part : command) argv.push_back(const_cast<char*>(part.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child) return {};
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const bool ran = WIFEXITED(status) && WEXITSTATUS(status) <= 1;
    return {ran ? seconds : -1, usage.ru_maxrss};
}

// The best of five runs; `before` readies each run (an empty output folder).
measured best_of_five(const std::vector<std::string>& command, const std::string& output,
                      const std::function<void()>& before = {}) {
    measured best;
    for (int i = 0; i < 5; ++i) {
        if (before) before();
        ::sync();
        const measured one = run_once(command, output);
        if (one.seconds < 0) return one;
        if (best.seconds < 0 || one.seconds < best.seconds) best = one;
    }
    return best;
}

bool installed(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

int64_t lines_of(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (!file) return 0;
    int64_t lines = 0;
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) lines += c == '\n';
    std::fclose(file);
    return lines;
}

void empty_folder(const fs::path& folder) {
    std::error_code error;
    fs::remove_all(folder, error);
}

// Makes the files a recovery made, with the same sizes in the same folders, and nothing else: what
// any recovery into that file system costs at least.
double floor_seconds(const fs::path& made, const fs::path& again) {
    std::vector<std::pair<fs::path, uintmax_t>> files;
    for (const auto& entry : fs::recursive_directory_iterator(made))
        if (entry.is_regular_file()) files.emplace_back(fs::relative(entry.path(), made), entry.file_size());
    std::vector<char> bytes(1 << 20, 'x');
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        empty_folder(again);
        ::sync();
        const auto start = std::chrono::steady_clock::now();
        for (const auto& [name, size] : files) {
            fs::create_directories((again / name).parent_path());
            const int fd = ::open((again / name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
            for (uintmax_t done = 0; fd >= 0 && done < size;) {
                const ssize_t n = ::write(fd, bytes.data(), std::min<uintmax_t>(size - done, bytes.size()));
                if (n <= 0) break;
                done += static_cast<uintmax_t>(n);
            }
            if (fd >= 0) ::close(fd);
        }
        best =
            std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    empty_folder(again);
    return best;
}

void line(const char* name, const measured& m, double reference) {
    if (m.seconds < 0) {
        std::printf("  %-34s did not run\n", name);
        return;
    }
    std::printf("  %-34s %7.3f s  %8ld KiB peak", name, m.seconds, m.peak_kib);
    if (reference > 0) std::printf("  %5.2f x the peer's speed", reference / m.seconds);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: ntfs_peers_bench KORVALEN IMAGE [--list-only | OUTPUT_FOLDER...]\n");
        return 2;
    }
    const std::string korvalen = argv[1];
    const std::string image = argv[2];
    std::vector<fs::path> outputs;
    const bool list_only = argc > 3 && std::string(argv[3]) == "--list-only";
    for (int i = list_only ? argc : 3; i < argc; ++i) outputs.emplace_back(argv[i]);
    if (outputs.empty() && !list_only) {
        outputs.push_back(fs::temp_directory_path());
        if (fs::is_directory("/dev/shm")) outputs.emplace_back("/dev/shm");
    }
    const bool peers = installed("fls") && installed("tsk_recover");
    if (!peers) std::printf("The Sleuth Kit is not installed (apt-get install sleuthkit): no comparison.\n");

    const std::string listing = (fs::temp_directory_path() / "korvalen-bench-listing.jsonl").string();
    std::printf("Listing %s\n", image.c_str());
    const measured fls = peers ? best_of_five({"fls", "-r", "-p", image}, "/dev/null") : measured{};
    const measured ls = best_of_five({korvalen, "ls", "-r", "--json", image}, listing);
    line("fls -r -p", fls, 0);
    line("korvalen ls -r --json", ls, fls.seconds);
    const int64_t entries = lines_of(listing);
    if (entries > 0)
        std::printf("  %lld entries listed; korvalen's peak memory %.0f bytes an entry, %.0f MiB a million\n",
                    static_cast<long long>(entries), ls.peak_kib * 1024.0 / entries,
                    ls.peak_kib * 1024.0 / entries * 1e6 / (1 << 20));

    for (const fs::path& folder : outputs) {
        const fs::path into = folder / "korvalen-bench-recovered";
        std::printf("Recovering everything into %s\n", folder.c_str());
        const measured tsk = peers ? best_of_five({"tsk_recover", "-e", image, into.string()}, "/dev/null",
                                                  [&] { empty_folder(into); })
                                   : measured{};
        const measured recover = best_of_five({korvalen, "-q", "recover", image, "/", "--to", into.string()},
                                              "/dev/null", [&] { empty_folder(into); });
        line("tsk_recover -e", tsk, 0);
        line("korvalen recover /", recover, tsk.seconds);
        if (recover.seconds > 0)
            std::printf("  making the same files and nothing else: %.3f s\n",
                        floor_seconds(into, folder / "korvalen-bench-floor"));
        empty_folder(into);
    }
    std::remove(listing.c_str());
    return 0;
}
