// The parser module is loaded once, from SDK/LUMAR below the current
// directory, which is restored; each failed attempt prints one diagnostic
// line and a later attempt succeeds once the module is in place.
#include "TempDirectory.h"

#include "support/SystemErrors.h"
#include "platform/CurrentDirectory.h"
#include "platform/DynamicModules.h"
#include "writers/ParserModuleLoader.h"

#include <gtest/gtest.h>

#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// With '/' between its parts, as the test's own paths are written.
std::string CurrentDirectory() {
    std::string directory;
    EXPECT_TRUE(platform::ReadCurrentDirectory(directory));
    return fs::path(directory).generic_string();
}

// The loader's diagnostic line for a failed attempt.
std::string Line(int error, int attempt) {
    // An error of 5 on the second attempt gives "----5--2" and a line end, so the attempt count is
    // part of what the tests compare.
    return "----" + std::to_string(error) + "--" + std::to_string(attempt) + "\n";
}

// Any file can take the module's place, since the copy gets the name the loader looks for; a
// source that can't be copied throws and fails the test.
void PlaceModule(const std::string& base, const char* source) {
    fs::create_directories(base + "/SDK/LUMAR");
    fs::copy_file(source, base + "/SDK/LUMAR/StreamReaderModule.dll", fs::copy_options::overwrite_existing);
}

// Passes loads through to the platform, noting the path and the current
// directory of each.
class RecordingModules : public platform::DynamicModules {
public:
    // Both notes are made before the load, so an attempt that fails is recorded as well, and
    // paths.size() counts the loads that were tried.
    LoadResult Load(const std::string& path) override {
        paths.push_back(path);
        directories.push_back(CurrentDirectory());
        return System().Load(path);
    }
    std::vector<std::string> paths;
    std::vector<std::string> directories;
};

// The loader is reached through static functions and remembers a load between calls, so each test
// starts from a reset one with an empty recorder.
class ParserModuleLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_saved = CurrentDirectory();
        ParserModuleLoader::ResetForTesting(&modules);
    }
    void TearDown() override {
        // `dir` is destroyed only after TearDown, so by then the process no longer stands in it.
        platform::ChangeCurrentDirectory(m_saved);
        // Reset without `modules`, which dies with the fixture and must not be left with the
        // loader.
        ParserModuleLoader::ResetForTesting();
    }
    // Runs EnsureLoaded in `directory`; returns what it printed.
    std::string EnsureLoadedIn(const std::string& directory, bool expectLoaded) {
        EXPECT_TRUE(platform::ChangeCurrentDirectory(directory));
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(expectLoaded, ParserModuleLoader::EnsureLoaded());
        const std::string printed = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(directory, CurrentDirectory()) << "current directory restored";
        return printed;
    }

    RecordingModules modules;
    TempDirectory dir;

private:
    std::string m_saved;
};

// Nothing is placed here: the directory the tests run in must already hold SDK/LUMAR and a module
// that loads.
TEST_F(ParserModuleLoaderTest, TheBuildPlacesTheModuleBelowTheRunDirectory) {
    EXPECT_EQ("", EnsureLoadedIn(CurrentDirectory(), true));
}

TEST_F(ParserModuleLoaderTest, LoadsFromSdkLumarWithThatAsCurrentDirectory) {
    PlaceModule(dir.Path(), PARSER_MODULE_FILE);
    EXPECT_EQ("", EnsureLoadedIn(dir.Path(), true));
    ASSERT_EQ(1u, modules.paths.size());
    EXPECT_EQ(dir.Path() + "/SDK/LUMAR/StreamReaderModule.dll", fs::path(modules.paths[0]).generic_string());
    // Noted while the load ran; that the directory is back afterwards is checked in
    // EnsureLoadedIn.
    EXPECT_EQ(dir.Path() + "/SDK/LUMAR", modules.directories[0]);

    EXPECT_NE(nullptr, ParserModuleLoader::Handle());
    const auto& entries = ParserModuleLoader::Entries();
    // Function pointers of different types can't share one list, so each is cast to a plain
    // pointer for the null check.
    for (const void* entry : {reinterpret_cast<const void*>(entries.create), reinterpret_cast<const void*>(entries.destroy),
                              reinterpret_cast<const void*>(entries.inputData), reinterpret_cast<const void*>(entries.reset),
                              reinterpret_cast<const void*>(entries.getNextFrame),
                              reinterpret_cast<const void*>(entries.getNextKeyFrame),
                              reinterpret_cast<const void*>(entries.getStreamType)})
        EXPECT_NE(nullptr, entry);
    // Creating and destroying a parser shows that the entries can be called, not just that they
    // are set.
    void* parser = entries.create(0, 0);
    EXPECT_NE(nullptr, parser);
    entries.destroy(parser);

    // Loaded once: later calls do nothing, wherever they run.
    TempDirectory elsewhere;
    // `elsewhere` holds no module, so a second attempt from here would print a line and return
    // false.
    EXPECT_EQ("", EnsureLoadedIn(elsewhere.Path(), true));
    EXPECT_EQ(1u, modules.paths.size());
}

TEST_F(ParserModuleLoaderTest, MissingModulePrintsOneLinePerAttemptUntilItIsPlaced) {
    int beforeLoadRuns = 0;
    const auto countRun = [&] { ++beforeLoadRuns; };
    ASSERT_TRUE(platform::ChangeCurrentDirectory(dir.Path()));
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(ParserModuleLoader::EnsureLoaded(countRun));
    EXPECT_FALSE(ParserModuleLoader::EnsureLoaded(countRun));
    EXPECT_EQ(Line(syserr::kModuleMissing, 1) + Line(syserr::kModuleMissing, 2), ::testing::internal::GetCapturedStdout());
    EXPECT_EQ(dir.Path(), CurrentDirectory());
    EXPECT_EQ(nullptr, ParserModuleLoader::Handle());
    EXPECT_EQ(nullptr, ParserModuleLoader::Entries().create);

    PlaceModule(dir.Path(), PARSER_MODULE_FILE);
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(ParserModuleLoader::EnsureLoaded(countRun));
    EXPECT_TRUE(ParserModuleLoader::EnsureLoaded(countRun));
    EXPECT_EQ("", ::testing::internal::GetCapturedStdout());
    // Two failures and one success make 3; the fourth call finds the module loaded and skips the
    // callback.
    EXPECT_EQ(3, beforeLoadRuns) << "runs before each attempt, not once loaded";
    EXPECT_NE(nullptr, ParserModuleLoader::Entries().create);
}

TEST_F(ParserModuleLoaderTest, FailureLineNamesTheCause) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> prepare;
        std::string line;
    };
    const std::string module = "/SDK/LUMAR/StreamReaderModule.dll";
    const Case cases[] = {
        {"no module directory", [](const std::string&) {}, Line(syserr::kModuleMissing, 1)},
        {"directory without the module",
         [](const std::string& base) { fs::create_directories(base + "/SDK/LUMAR"); }, Line(syserr::kModuleMissing, 1)},
        {"not a module",
         [&](const std::string& base) {
             // The file exists and can be read, so the load fails on its content and not because
             // the module is missing.
             fs::create_directories(base + "/SDK/LUMAR");
             std::ofstream(base + module) << "not a shared object, but long enough to be read as one.";
         },
         Line(syserr::kNotAModule, 1)},
        {"a directory in its place",
         [&](const std::string& base) { fs::create_directories(base + module); }, Line(syserr::kFolderAsModule, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts the attempt count again, which is why each expected line ends in 1.
        ParserModuleLoader::ResetForTesting(&modules);
        TempDirectory base;
        c.prepare(base.Path());
        EXPECT_EQ(c.line, EnsureLoadedIn(base.Path(), false));
    }
}

TEST_F(ParserModuleLoaderTest, PathsLongerThan256CharactersWork) {
    // Three names of 120 letters with their slashes add 363 characters to the base path, while
    // each name alone stays within the usual limit of 255 for one.
    const std::string deep = dir.Path() + "/" + std::string(120, 'a') + "/" + std::string(120, 'b') + "/" +
                             std::string(120, 'c');
    fs::create_directories(deep);
    PlaceModule(deep, PARSER_MODULE_FILE);
    EXPECT_EQ("", EnsureLoadedIn(deep, true));
    ASSERT_EQ(1u, modules.paths.size());
    EXPECT_EQ(deep + "/SDK/LUMAR/StreamReaderModule.dll", fs::path(modules.paths[0]).generic_string());
}

TEST_F(ParserModuleLoaderTest, ModulePathIsBuiltWithThePlatformsSeparator) {
#ifdef _WIN32
    const std::string below = "\\SDK\\LUMAR\\StreamReaderModule.dll";
#else
    const std::string below = "/SDK/LUMAR/StreamReaderModule.dll";
#endif
    PlaceModule(dir.Path(), PARSER_MODULE_FILE);
    EXPECT_EQ("", EnsureLoadedIn(dir.Path(), true));
    ASSERT_EQ(1u, modules.paths.size());
    std::string current;
    ASSERT_TRUE(platform::ReadCurrentDirectory(current));
    // Compared as recorded, without generic_string(), which would turn '\' into '/' on Windows and
    // hide a wrong separator.
    EXPECT_EQ(current + below, modules.paths[0]);
}

// Memory running out while the load is prepared: the line carries the
// platform's own code for it, in the code space of the other failures.
class ExhaustedModules : public platform::DynamicModules {
public:
    // Throws from inside the load, where the current directory is already SDK/LUMAR, so the loader
    // has to catch it and still go back.
    LoadResult Load(const std::string&) override { throw std::bad_alloc(); }
};

TEST_F(ParserModuleLoaderTest, RunningOutOfMemoryReportsThePlatformsCodeAndRestoresTheDirectory) {
    ExhaustedModules exhausted;
    ParserModuleLoader::ResetForTesting(&exhausted);
    // With a good module in place, the exception is the one reason left for the load to fail.
    PlaceModule(dir.Path(), PARSER_MODULE_FILE);
    EXPECT_EQ(Line(syserr::kOutOfMemory, 1), EnsureLoadedIn(dir.Path(), false));
    ParserModuleLoader::ResetForTesting(&modules);  // before `exhausted` goes
}

// The module is placed under the usual file name but exports no reset, so code that calls
// entries.reset must allow for null.
TEST_F(ParserModuleLoaderTest, ModuleWithoutResetStillCountsAsLoaded) {
    PlaceModule(dir.Path(), PARSER_WITHOUT_RESET_FILE);
    EXPECT_EQ("", EnsureLoadedIn(dir.Path(), true));
    const auto& entries = ParserModuleLoader::Entries();
    EXPECT_EQ(nullptr, entries.reset);
    EXPECT_NE(nullptr, entries.create);
    EXPECT_NE(nullptr, entries.getStreamType);
}

// Holds the first load until every thread has called in, so the others
// arrive while it runs.
class SlowModules : public platform::DynamicModules {
public:
    // `threads` has to equal the number of Arrive calls to come; with fewer, the load goes on only
    // after a wait of 30 s runs out.
    explicit SlowModules(int threads) : m_threads(threads) {}
    LoadResult Load(const std::string& path) override {
        {
            QMutexLocker locker(&lock);
            ++loads;
            // The wait gives up `lock`, which lets the others in to Arrive; the loop covers early
            // wake-ups, and the time limit keeps a lost thread from hanging the test.
            while (arrived < m_threads)
                if (changed.wait_for(lock, std::chrono::seconds(30)) == std::cv_status::timeout) break;
        }
        return System().Load(path);
    }
    // Called just before EnsureLoaded, so a thread counted here is in that call or about to make
    // it; the loading thread has counted itself, so it never waits for its own arrival.
    void Arrive() {
        QMutexLocker locker(&lock);
        ++arrived;
        changed.notify_all();
    }

    QMutex lock;  // guards the counts below
    // Waits through QMutex's own lock and unlock, which ThreadSanitizer sees
    // (QWaitCondition unlocks inside Qt, where it does not).
    std::condition_variable_any changed;
    int arrived = 0;
    int loads = 0;

private:
    const int m_threads;
};

TEST_F(ParserModuleLoaderTest, LoadsOnceWhenManyCallAtOnce) {
    constexpr int kThreads = 8;
    SlowModules slow(kThreads);
    ParserModuleLoader::ResetForTesting(&slow);
    PlaceModule(dir.Path(), PARSER_MODULE_FILE);
    // The current directory belongs to the whole process, so it is set once, before a thread
    // starts.
    ASSERT_TRUE(platform::ChangeCurrentDirectory(dir.Path()));
    std::vector<std::thread> threads;
    std::atomic<int> loaded{0};
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&] {
            slow.Arrive();
            if (ParserModuleLoader::EnsureLoaded()) ++loaded;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(kThreads, loaded.load());
    EXPECT_EQ(1, slow.loads);
    EXPECT_EQ(dir.Path(), CurrentDirectory());
    ParserModuleLoader::ResetForTesting(&modules);  // before `slow` goes
}

}  // namespace
