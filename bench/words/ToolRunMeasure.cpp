/*
 * Runs a program as a child process and reports what it cost, and locates the tool and speech
 * model that callers pass to it. measureRun sends the child's standard output to a temporary file,
 * waits for the child to end, then turns its exit status and resource usage into a MeasuredRun. A
 * file is used rather than a pipe, so the child can't stall on output nobody is reading. Tool and
 * model are both looked up beside the running executable.
 */
#include "bench/words/ToolRunMeasure.h"

#include "engine/foundation/DataFolders.h"

#include <chrono>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zorvan::bench
{
MeasuredRun measureRun(const juce::StringArray& arguments, bool keepOutput)
{
    MeasuredRun run;
    std::vector<std::string> storage;
    for (const auto& argument : arguments)
        storage.push_back(argument.toStdString());
    std::vector<char*> argv;
    // Pointers are taken after storage has stopped growing, since a reallocation would move the
    // strings.
    for (auto& argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    const auto outputFile = juce::File::createTempFile(".out");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.getFullPathName().toRawUTF8(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

    const auto started = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // A failed spawn is told apart by exitCode, still -1, with all times at 0.
    if (spawned != 0)
        return run;

    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR)
    {
    }
    run.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    run.cpuSeconds = (double)usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + (double)usage.ru_stime.tv_sec +
                     usage.ru_stime.tv_usec / 1e6;
    run.peakMegabytes = usage.ru_maxrss / 1024.0; // kilobytes on Linux
    // A child ended by a signal gets 128 plus the signal number, as in shells: signal 9 gives 137.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (keepOutput)
        run.output = outputFile.loadFileAsString();
    outputFile.deleteFile();
    return run;
}

juce::File wordTool()
{
    return executableDirectory().getChildFile("zorvan-words");
}

juce::File speechModel()
{
    return executableDirectory().getChildFile("pocketsphinx-en-us");
}
} // namespace zorvan::bench
