// While the parser module is being loaded, the module's folder is the
// process's current directory. A writer that opens a relative name on another
// thread at that moment still creates its file (and folders) below the
// client's current directory, not below SDK/LUMAR, and the open succeeds.
#include "TempDirectory.h"

#include "platform/CurrentDirectory.h"
#include "platform/CurrentDirectoryLock.h"
#include "platform/DynamicModules.h"
#include "platform/ParentDirectories.h"
#include "platform/avi/AviFileApi.h"
#include "writers/CAVIConver.h"
#include "writers/CFileNoConvert.h"
#include "writers/ParserModuleLoader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <iterator>
#include <mutex>
#include <thread>

namespace {

namespace fs = std::filesystem;

constexpr auto kBound = std::chrono::seconds(30);

std::string CurrentDirectory() {
    std::string directory;
    EXPECT_TRUE(platform::ReadCurrentDirectory(directory));
    return fs::path(directory).generic_string();
}

// Waits (with a generous bound) until `condition` holds; false when it never
// did.
bool Eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// A load that notes its current directory and then holds until released;
// afterwards it loads the module for real.
class HeldModules : public platform::DynamicModules {
public:
    LoadResult Load(const std::string& path) override {
        {
            std::unique_lock<std::mutex> locker(m_lock);
            m_loadDirectory = CurrentDirectory();
            m_entered = true;
            m_changed.notify_all();
            m_changed.wait_for(locker, kBound, [this] { return m_released; });
        }
        return System().Load(path);
    }
    // The current directory that the load saw; empty when none began.
    std::string WaitForLoad() {
        std::unique_lock<std::mutex> locker(m_lock);
        m_changed.wait_for(locker, kBound, [this] { return m_entered; });
        return m_loadDirectory;
    }
    void Release() {
        std::lock_guard<std::mutex> locker(m_lock);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_lock;  // guards the fields below
    std::condition_variable m_changed;
    std::string m_loadDirectory;
    bool m_entered = false;
    bool m_released = false;
};

struct RelativeOpen {
    const char* what;
    const char* name;              // relative to the client's current directory
    std::function<int32_t(const char*)> open;  // 0 when the file was opened
};

int32_t OpenPlainWriter(const char* name) {
    CFileNoConvert writer;
    const int32_t opened = writer.Open(name, false);
    writer.Close();
    return opened;
}

// What the AVI writer's Open does with the name: makes its folders, then
// creates the file.
int32_t OpenAsAviWriterDoes(const char* name) {
    namespace avi = platform::avi;
    platform::CreateParentDirectories(name);
    avi::PAVIFILE file = nullptr;
    const int32_t opened = avi::AVIFileOpenA(&file, name, avi::OF_CREATE | avi::OF_WRITE, nullptr);
    if (file != nullptr) avi::AVIFileRelease(file);
    return opened;
}

class RelativeNamesDuringLoadTest : public ::testing::Test {
protected:
    void SetUp() override { m_saved = CurrentDirectory(); }
    void TearDown() override {
        platform::ChangeCurrentDirectory(m_saved);
        ParserModuleLoader::ResetForTesting();
    }

private:
    std::string m_saved;
};

TEST_F(RelativeNamesDuringLoadTest, FilesLandBelowTheClientsDirectoryWhileTheModuleLoads) {
    const RelativeOpen cases[] = {
        {"plain writer", "plain.bin", OpenPlainWriter},
        // Its folder exists below the client's directory only: opened below
        // SDK/LUMAR it would fail.
        {"plain writer in a folder", "existing/plain.bin", OpenPlainWriter},
        {"AVI writer's folders and file", "rec/cam1/a.avi", OpenAsAviWriterDoes},
    };
    for (const RelativeOpen& c : cases) {
        SCOPED_TRACE(c.what);
        TempDirectory client;
        const std::string moduleFolder = client.Path() + "/SDK/LUMAR";
        fs::create_directories(moduleFolder);
        fs::copy_file(PARSER_MODULE_FILE, moduleFolder + "/StreamReaderModule.dll");
        fs::create_directories(client / "existing");
        ASSERT_TRUE(platform::ChangeCurrentDirectory(client.Path()));
        HeldModules modules;
        ParserModuleLoader::ResetForTesting(&modules);

        std::thread loading([] { CAVIConver constructedFirst; });
        EXPECT_EQ(moduleFolder, modules.WaitForLoad()) << "the load runs in the module's folder";

        std::atomic<bool> opened{false};
        int32_t result = -100;
        std::thread opening([&] {
            result = c.open(c.name);
            opened = true;
        });
        // The open either finished during the load or waits for it to end.
        EXPECT_TRUE(Eventually(
            [&] { return opened.load() || platform::CurrentDirectoryLock::WaitingForTesting() > 0; }));
        modules.Release();
        opening.join();
        loading.join();

        EXPECT_EQ(client.Path(), CurrentDirectory());
        EXPECT_NE(nullptr, ParserModuleLoader::Handle());
        EXPECT_EQ(0, result);
        EXPECT_TRUE(fs::is_regular_file(client / c.name));
        EXPECT_EQ(1, std::distance(fs::directory_iterator(moduleFolder), fs::directory_iterator()))
            << "nothing but the module below its folder";
        ParserModuleLoader::ResetForTesting();  // before `modules` goes
        platform::ChangeCurrentDirectory(fs::temp_directory_path().string());  // so `client` can go
    }
}

}  // namespace
