// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Saves killed at random moments, the usual way and in place: after every kill the
// file holds the old record or the new one (in place: each byte old or new, the size
// never changed), and the next save clears away a temporary copy a kill left behind.
// KTRV2_KILL_ROUNDS sets the number of kills of each kind (scripts/endurance.sh runs
// many); the figures are printed.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <random>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "permissionbits.h"
#include "programs/settingsfile.h"

namespace ktrv2 {
namespace {

int killRounds()
{
    const char* env = std::getenv("KTRV2_KILL_ROUNDS");
    const int n = env ? std::atoi(env) : 0;
    return n > 0 ? n : 20;
}

TSettingsRecord recordFilledWith(std::uint8_t byte, const char* name)
{
    TChData d{};
    std::memset(d.data(), byte, sizeof d);
    return makeSettingsRecord(d, name);
}

QByteArray bytesOf(const TSettingsRecord& r)
{
    return QByteArray(reinterpret_cast<const char*>(&r), sizeof r);
}

QByteArray readFile(const QString& p)
{
    QFile f(p);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

struct Tally {
    int oldOrNew = 0;
    int mixed = 0; // in place only: some bytes old, some new
    int broken = 0;
    int leftovers = 0;
};

class KillDuringSaveTest : public ::testing::Test {
protected:
    // Starts a process that saves a and b by turns to the target, kills it after a
    // random moment, and judges what the file holds.
    void killRound(bool inPlace, Tally& tally)
    {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            test::PermissionBitsHold bits; // in place: the folder's bits hold
            for (unsigned k = 0;; ++k) {
                try {
                    saveSettingsFile(target, k % 2 ? a : b);
                } catch (...) {
                    ::_exit(3);
                }
            }
        }
        ::usleep(static_cast<useconds_t>(rng() % 3000));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving process stopped by itself";

        const QByteArray file = readFile(target);
        const QByteArray old = bytesOf(a);
        const QByteArray next = bytesOf(b);
        if (file == old || file == next) {
            ++tally.oldOrNew;
        } else if (inPlace && file.size() == old.size()) {
            bool eachByte = true;
            for (qsizetype i = 0; i < file.size(); ++i)
                eachByte = eachByte && (file[i] == old[i] || file[i] == next[i]);
            ++(eachByte ? tally.mixed : tally.broken);
        } else {
            ++tally.broken;
        }
        tally.leftovers += static_cast<int>(temporaries().size());
    }

    QStringList temporaries() const
    {
        return QDir(folder).entryList({QStringLiteral("x.KTR.??????")}, QDir::Files);
    }

    void report(const char* kind, int rounds, const Tally& t) const
    {
        std::printf("%s: %d kills, %d old or new, %d each byte old or new, %d broken; "
                    "temporaries seen after kills: %d\n",
                    kind, rounds, t.oldOrNew, t.mixed, t.broken, t.leftovers);
    }

    QTemporaryDir dir;
    QString folder = dir.filePath(QStringLiteral("files"));
    QString target = folder + QStringLiteral("/x.KTR");
    const TSettingsRecord a = recordFilledWith(0xAA, "old");
    const TSettingsRecord b = recordFilledWith(0x55, "new");
    std::mt19937 rng{std::random_device{}()};
};

TEST_F(KillDuringSaveTest, ReplacingSaveLeavesOldOrNewAndTheNextSaveClearsUp)
{
    ASSERT_TRUE(QDir().mkpath(folder));
    saveSettingsFile(target, a);
    const int rounds = killRounds();
    Tally tally;
    for (int r = 0; r < rounds && !HasFatalFailure(); ++r)
        killRound(false, tally);
    report("replacing save", rounds, tally);
    EXPECT_EQ(tally.oldOrNew, rounds);

    saveSettingsFile(target, a);
    EXPECT_EQ(temporaries(), QStringList{});
}

TEST_F(KillDuringSaveTest, InPlaceSaveNeverEmptiesTheFile)
{
    ASSERT_TRUE(QDir().mkpath(folder));
    saveSettingsFile(target, a);
    // The folder takes no new file, so no temporary copy can be made there.
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    struct Unlock {
        QString folder;
        ~Unlock()
        {
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
    } unlock{folder};
    {
        test::PermissionBitsHold bits;
        if (!bits.holding()) GTEST_SKIP() << "the superuser's override cannot be turned off here";
        if (QFile probe(folder + QStringLiteral("/probe")); probe.open(QIODevice::WriteOnly))
            GTEST_SKIP() << "the folder still takes new files here";
    }

    const int rounds = killRounds();
    Tally tally;
    for (int r = 0; r < rounds && !HasFatalFailure(); ++r)
        killRound(true, tally);
    report("in-place save", rounds, tally);
    EXPECT_EQ(tally.broken, 0);
    EXPECT_EQ(tally.oldOrNew + tally.mixed, rounds);
}

} // namespace
} // namespace ktrv2
