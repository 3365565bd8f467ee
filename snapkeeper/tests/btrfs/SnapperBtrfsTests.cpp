// The snapshot service against the real thing: a btrfs image mounted through a loop device, a snapper
// configuration for it, snapkeeper making the snapshot, and the local file system listing it as an
// earlier revision of a file.
#include "platform/Utf.h"
#include "plugins/fsprovider/ftpobjects/SnapshotRevisions.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using konfa::testing::ProgramResult;
using konfa::testing::ProgramRun;
using konfa::testing::RunProgram;
using konfa::testing::TempDir;

namespace {

const std::string kSnapkeeper = SNAPKEEPER_PROGRAM;

// Builds a throwaway btrfs volume with a snapper configuration. Where the machine cannot provide
// one, SetUp skips instead of failing. TearDown runs after a skip or a failed assertion too, so
// the two flags record how far SetUp came and only that much is undone.
class SnapperBtrfs : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "mounting a btrfs image and configuring snapper needs root";
        }
        if (std::filesystem::exists("/etc/snapper/configs/root")) {
            GTEST_SKIP() << "this machine has a snapper configuration \"root\" of its own, which the test "
                            "leaves alone";
        }
        m_image = (m_dir / "volume.img").string();
        m_mount = (m_dir / "volume").string();
        std::filesystem::create_directories(m_mount);
        // resize_file needs an existing file, so an empty one is made first and then stretched to
        // 160 MiB.
        std::ofstream(m_image).close();
        std::filesystem::resize_file(m_image, 160 << 20);
        ASSERT_EQ(RunProgram({{"mkfs.btrfs", "-q", m_image}}).status, 0);
        ProgramResult mounted = RunProgram({{"mount", "-o", "loop", m_image, m_mount}});
        if (mounted.status != 0) {
            GTEST_SKIP() << "no loop device can be mounted here: " << mounted.err;
        }
        // Set right after the mount, so that a failure in the snapper step below still unmounts
        // the volume.
        m_mounted = true;
        ProgramResult config = RunProgram({{"snapper", "--no-dbus", "-c", "root", "create-config", m_mount}});
        ASSERT_EQ(config.status, 0) << config.err;
        m_configured = true;
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp: snapper needs the volume mounted to delete its
        // configuration.
        if (m_configured) {
            RunProgram({{"snapper", "--no-dbus", "-c", "root", "delete-config"}});
        }
        if (m_mounted) {
            RunProgram({{"umount", m_mount}});
        }
    }

    // Destroyed after TearDown has run, so the volume is unmounted before the folder that holds
    // the image and the mount point goes.
    TempDir m_dir;
    std::string m_image;
    std::string m_mount;
    bool m_mounted = false;
    bool m_configured = false;
};

TEST_F(SnapperBtrfs, ASnapshotOfTheServiceIsAnEarlierRevisionOfTheFile) {
    const std::string file = m_mount + "/notes.txt";
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the service starts.
    std::ofstream(file) << "as it was\n";
    // snapper without its D-Bus daemon, which no test machine runs.
    std::filesystem::create_directories(m_dir / "bin");
    // The wrapper calls snapper by its absolute path; by name it would find itself, being first in
    // PATH. "$@" passes arguments with spaces, such as the description, on unsplit.
    std::ofstream(m_dir / "bin" / "snapper") << "#!/bin/sh\nexec /usr/bin/snapper --no-dbus \"$@\"\n";
    ::chmod((m_dir / "bin" / "snapper").c_str(), 0755);
    std::ofstream(m_dir / "machine.reg") << "#konfa-hive 1\nkey \"Software\\Ondrix\\Konfa\\7.0\"\n"
                                            "value \"SnapshotIntervalMins\" dword 1\n"
                                            "value \"EnableSnapshots\" dword 1\n";
    // The service runs until the first snapshot's record is there (a minute at most), then gets SIGTERM.
    ProgramRun run{
        {"/bin/sh", "-c",
         "\"$1\" -interactive & pid=$!; i=0; while [ ! -e \"$2\" ] && [ $i -lt 600 ]; do sleep 0.1; "
         "i=$((i+1)); done; kill -TERM $pid; wait $pid",
         "sh", kSnapkeeper, m_mount + "/.snapshots/1/info.xml"}};
    run.environment = {{"PATH", (m_dir / "bin").string() + ":" + std::getenv("PATH")},
                       {"KONFA_MACHINE_HIVE", (m_dir / "machine.reg").string()},
                       {"KONFA_SNAPKEEPER_MINUTE_MS", "50"}};
    // The script ends with wait, which passes on the service's own exit status. Zero therefore
    // means that it handled SIGTERM and ended by itself; a process killed by the signal would give
    // 143.
    ProgramResult service = RunProgram(run);
    EXPECT_EQ(service.status, 0) << service.err;
    EXPECT_EQ(service.err, "");
    // Fatal, because the checks below read this file.
    ASSERT_TRUE(std::filesystem::exists(m_mount + "/.snapshots/1/info.xml"));
    std::string info = TempDir::Read(m_mount + "/.snapshots/1/info.xml");
    EXPECT_NE(info.find("<description>Periodic Snapshot (Ondrix Snapshot Service)</description>"),
              std::string::npos);
    EXPECT_NE(info.find("<cleanup>timeline</cleanup>"), std::string::npos);

    // Changed only after the service has ended, so that a snapshot it made holds the old text and
    // can be told from the live file.
    std::ofstream(file) << "as it is now\n";
    std::vector<ondrix::fsprovider::SnapshotEntry> revisions =
        ondrix::fsprovider::EnumerateSnapshots(ondrix::platform::Utf8ToUtf16(file));
    // The service may have made a second snapshot before it stopped; the first is among the revisions.
    ASSERT_FALSE(revisions.empty());
    const std::string first = m_mount + "/.snapshots/1/snapshot/notes.txt";
    bool found = false;
    for (const auto& revision : revisions) {
        std::string copy = ondrix::platform::Utf16ToUtf8(revision.path);
        // The live file lies outside .snapshots, so this also fails if it is listed as a revision
        // of itself.
        EXPECT_TRUE(copy.starts_with(m_mount + "/.snapshots/")) << copy;
        EXPECT_NE(revision.time, 0u);
        EXPECT_EQ(TempDir::Read(copy), "as it was\n");
        found = found || copy == first;
    }
    EXPECT_TRUE(found);
    // Starts as false, so the true expected below must come from the call.
    VARIANT_BOOL has = VARIANT_FALSE;
    EXPECT_EQ(ondrix::fsprovider::SnapshotHasRevisions(ondrix::platform::Utf8ToUtf16(file), &has), S_OK);
    EXPECT_EQ(has, VARIANT_TRUE);
}

} // namespace
