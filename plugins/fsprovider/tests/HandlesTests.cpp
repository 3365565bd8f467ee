// The plug-in's handles: the last holder closes the descriptor, threads and read streams.
#include "plugins/fsprovider/misc/Handles.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

using namespace ondrix::fsprovider;
using ondrix::platform::ComPtr;

namespace {

TEST(PluginHandles, TheLastHolderClosesTheDescriptor) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[1]);
    auto owner = std::make_shared<OsHandle>(fds[0]);
    auto second = owner;
    owner.reset();
    EXPECT_NE(::fcntl(fds[0], F_GETFD), -1);
    second.reset();
    EXPECT_EQ(::fcntl(fds[0], F_GETFD), -1);
    OsHandle none;
    EXPECT_TRUE(none.IsNone());
    EXPECT_TRUE(none.Close());
}

TEST(PluginHandles, APlainThreadEndsWithExitCodeZero) {
    Thread plain;
    plain.Start();
    EXPECT_EQ(plain.Wait(), 0u);
    EXPECT_EQ(Thread::ThreadProc(&plain), 0u);

    struct Worker final : Thread {
        uint32_t Run() override { return 7; }
    } worker;
    worker.Start();
    EXPECT_EQ(worker.Wait(), 7u);
}

TEST(PluginHandles, AStartedThreadRunsWithAnAlternateSignalStack) {
    // On it a stack overflow still reaches the program's crash handler.
    struct Probe final : Thread {
        uint32_t Run() override {
            stack_t current{};
            return sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0 &&
                           current.ss_size > 0
                       ? 1
                       : 2;
        }
    } probe;
    // A sanitizer runtime may give the test's own thread a stack of its own before any of ours.
    stack_t caller{};
    const bool callerHasOne =
        sigaltstack(nullptr, &caller) == 0 && (caller.ss_flags & SS_DISABLE) == 0 && caller.ss_size > 0;
    probe.Start();
    EXPECT_EQ(probe.Wait(), 1u);
    // Run called on a thread of the caller's gets none of its own: it sees what the caller had.
    EXPECT_EQ(Thread::ThreadProc(&probe), callerHasOne ? 1u : 2u);
}

TEST(PluginHandles, ReadStreamReadsToTheEndAndRefusesWrites) {
    konfa::testing::TempDir dir;
    auto path = dir.Write("revision", "content");
    auto handle = std::make_shared<OsHandle>(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ComPtr<IFileStream> stream;
    ASSERT_EQ(CreateReadStream(handle, &stream), S_OK);
    auto sequential = stream.As<ISequentialStream>();
    ASSERT_TRUE(sequential);
    char buffer[16] = {};
    uint32_t read = 99;
    EXPECT_EQ(sequential->Read(buffer, sizeof buffer, &read), S_OK);
    EXPECT_EQ(std::string(buffer, read), "content");
    EXPECT_EQ(sequential->Read(buffer, sizeof buffer, &read), S_OK);
    EXPECT_EQ(read, 0u);

    EXPECT_EQ(sequential->Write("x", 1, nullptr), E_POINTER);
    uint32_t written = 5;
    EXPECT_EQ(sequential->Write("x", 1, &written), E_NOTIMPL);
    EXPECT_EQ(written, 0u);

    auto support = stream.As<ISupportErrorInfo>();
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IFileStream), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_ISequentialStream), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IFile), S_FALSE);

    EXPECT_EQ(stream->Close(), S_OK);
    EXPECT_EQ(sequential->Read(buffer, sizeof buffer, &read), MakeHResult(0x80070006u));
    // Another holder of the handle still has it open.
    EXPECT_NE(::fcntl(handle->Get(), F_GETFD), -1);
}

} // namespace
