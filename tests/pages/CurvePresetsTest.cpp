/*
 * Drives a folder of .acv preset files through CurvePresets, covering listing, adding, updating,
 * loading and removing presets, and the refusals for bad names, missing folders, broken files and
 * unwritable folders. Every test gets a fresh Curve folder inside a temporary parent of its own.
 * Snapshots from allFiles taken before and after a call show that a refused call leaves no file
 * anywhere under that parent. Presets are written with writeAcv, so file contents can be compared
 * byte for byte with the expected curves.
 */
#include "pages/CurvePresets.h"

#include "common/TestEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

using namespace pages;

namespace {

// Identity curves with one extra red point at input 128, so different outputs give presets that
// compare unequal.
ToneCurves bent(int output) {
    ToneCurves curves;
    curves.addPoint(ToneCurves::Red, {128, output});
    return curves;
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    // A missing or unreadable file gives empty bytes, so any comparison with real file contents
    // fails.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // An ASSERT inside a helper returning void ends only the helper, not the test that called it.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

/// Every file below `folder`, recursively, hidden ones too.
QStringList allFiles(const QString& folder) {
    QStringList files;
    // Hidden and System are included so that dot files or leftover temporary files also show up in
    // the snapshots. The list is sorted so snapshots compare stably.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files << it.next();
    }
    files.sort();
    return files;
}

/// A curve folder inside a parent folder of its own, so tests can check that nothing is
/// written beside it.
class CurvePresetsTest : public ::testing::Test {
protected:
    // m_parent is already created when SetUp runs, so only the Curve subfolder has to be made
    // here.
    void SetUp() override {
        ASSERT_TRUE(m_parent.isValid());
        ASSERT_TRUE(QDir(m_parent.path()).mkdir(QStringLiteral("Curve")));
    }
    QString folder() const { return m_parent.path() + QStringLiteral("/Curve"); }
    QString parent() const { return m_parent.path(); }
    void preset(const QString& fileName, const ToneCurves& curves = {}) {
        writeBytes(folder() + QLatin1Char('/') + fileName, writeAcv(curves));
    }

private:
    // Removed recursively together with the Curve folder when the fixture is destroyed.
    QTemporaryDir m_parent;
};

TEST_F(CurvePresetsTest, ListsNamesSortedWithoutRegardToCaseWithUmlauts) {
    // The suffix is matched without regard to case and stripped from the name. notes.txt,
    // .hidden.acv, the bare acv and the folder sub.acv must all be left out. Ä sorts beside A and
    // Ö beside O.
    for (const char* name : {"zeta.acv", "Äpfel.ACV", "apfel.acv", "Birne.Acv", "Ober.acv",
                             "Öl.acv", "notes.txt", ".hidden.acv", "acv"}) {
        preset(QString::fromUtf8(name));
    }
    QDir(folder()).mkdir(QStringLiteral("sub.acv"));
    const CurvePresets presets(folder());
    EXPECT_EQ(presets.names(), (QStringList{QStringLiteral("apfel"), QStringLiteral("Äpfel"),
                                            QStringLiteral("Birne"), QStringLiteral("Ober"),
                                            QStringLiteral("Öl"), QStringLiteral("zeta")}));
}

TEST_F(CurvePresetsTest, MissingFolderGivesAnEmptyListAndSavingFails) {
    // The folder does not exist, so the list is empty and the add fails with a system reason while
    // the count stays 0.
    CurvePresets presets(folder() + QStringLiteral("/missing"));
    EXPECT_EQ(presets.count(), 0);
    int index = -1;
    const PresetResult result = presets.add(QStringLiteral("a"), bent(10), index);
    EXPECT_EQ(result.status, PresetStatus::SystemError);
    EXPECT_FALSE(result.reason.isEmpty());
    EXPECT_EQ(presets.count(), 0);

    // An empty path is refused as NoFolder before anything is touched. allFiles lists no
    // directories, so the empty Curve folder does not count here.
    CurvePresets none{QString()};
    EXPECT_EQ(none.add(QStringLiteral("a"), bent(10), index).status, PresetStatus::NoFolder);
    EXPECT_EQ(allFiles(parent()), QStringList());
}

TEST_F(CurvePresetsTest, NewNameDifferingOnlyInCaseReplacesThatPresetsFile) {
    preset(QStringLiteral("Kontrast.acv"), bent(10));
    CurvePresets presets(folder());
    int index = -1;
    // The existing entry is reused at index 0 and keeps its old spelling, and its one file now
    // holds the new curves.
    ASSERT_TRUE(presets.add(QStringLiteral("KONTRAST"), bent(200), index).ok());
    EXPECT_EQ(index, 0);
    EXPECT_EQ(presets.names(), QStringList{QStringLiteral("Kontrast")});
    EXPECT_EQ(allFiles(folder()), QStringList{folder() + QStringLiteral("/Kontrast.acv")});
    ToneCurves read;
    ASSERT_TRUE(presets.load(0, read).ok());
    EXPECT_EQ(read, bent(200));
    // A new name goes to the end of the list, not into the sorted order.
    ASSERT_TRUE(presets.add(QStringLiteral("Anfang"), bent(20), index).ok());
    EXPECT_EQ(index, 1);
    EXPECT_EQ(presets.names(), (QStringList{QStringLiteral("Kontrast"), QStringLiteral("Anfang")}));
}

struct NameCase {
    const char* name;
    const char* text;
    PresetStatus status;
};

class RefusedNameTest : public CurvePresetsTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(RefusedNameTest, WritesNothingAnywhereAndKeepsTheList) {
    preset(QStringLiteral("alt.acv"));
    CurvePresets presets(folder());
    // The snapshot includes alt.acv, so the check afterwards catches a new file and also a
    // rewritten file name.
    const QStringList before = allFiles(parent());
    int index = -1;
    EXPECT_EQ(presets.add(QString::fromUtf8(GetParam().text), bent(5), index).status,
              GetParam().status);
    EXPECT_EQ(presets.names(), QStringList{QStringLiteral("alt")});
    EXPECT_EQ(allFiles(parent()), before);
}

// A slash or a backslash is refused as a separator, so nothing can climb out of the folder. A
// leading dot is refused because such files are not listed, as the listing test shows.
INSTANTIATE_TEST_SUITE_P(
    Names, RefusedNameTest,
    ::testing::Values(NameCase{"Slash", "a/b", PresetStatus::NameWithSeparator},
                      NameCase{"UpBackslash", "..\\x", PresetStatus::NameWithSeparator},
                      NameCase{"UpSlash", "../x", PresetStatus::NameWithSeparator},
                      NameCase{"Hidden", ".hidden", PresetStatus::NameWithLeadingDot}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CurvePresetsTest, NameTooLongForTheFileSystemGivesTheSystemsReason) {
    CurvePresets presets(folder());
    int index = -1;
    // 300 characters plus ".acv" make 304 bytes, beyond a 255-byte name. The failure carries the
    // system's message, and nothing is created.
    const PresetResult result = presets.add(QString(300, QLatin1Char('x')), bent(5), index);
    EXPECT_EQ(result.status, PresetStatus::SystemError);
    EXPECT_TRUE(result.reason.contains(QStringLiteral("too long"), Qt::CaseInsensitive))
        << result.reason.toStdString();
    EXPECT_EQ(presets.count(), 0);
    EXPECT_EQ(allFiles(parent()), QStringList());
    // The longest name the file system takes (255 bytes with ".acv") is saved.
    ASSERT_TRUE(presets.add(QString(251, QLatin1Char('y')), bent(5), index).ok());
    EXPECT_EQ(presets.count(), 1);
}

TEST_F(CurvePresetsTest, UpdateRewritesTheFileAndDeleteRemovesFileAndEntry) {
    preset(QStringLiteral("eins.acv"), bent(10));
    preset(QStringLiteral("zwei.acv"), bent(20));
    CurvePresets presets(folder());
    // Names list in sorted order, eins and then zwei, so index 1 is zwei. Only that file changes.
    ASSERT_TRUE(presets.update(1, bent(99)).ok());
    EXPECT_EQ(fileBytes(folder() + QStringLiteral("/zwei.acv")), writeAcv(bent(99)));
    EXPECT_EQ(fileBytes(folder() + QStringLiteral("/eins.acv")), writeAcv(bent(10)));

    ASSERT_TRUE(presets.remove(0).ok());
    EXPECT_EQ(presets.names(), QStringList{QStringLiteral("zwei")});
    EXPECT_FALSE(QFile::exists(folder() + QStringLiteral("/eins.acv")));
    // A file already gone: the entry goes without a failure.
    QFile::remove(folder() + QStringLiteral("/zwei.acv"));
    EXPECT_TRUE(presets.remove(0).ok());
    EXPECT_EQ(presets.count(), 0);
}

TEST_F(CurvePresetsTest, BadFileIsRefusedAndTheCurvesStayAsTheyWere) {
    // Version word 1 with count 5, which the reader refuses as UnsupportedVersion.
    writeBytes(folder() + QStringLiteral("/kaputt.acv"), QByteArray("\0\1\0\5", 4));
    const CurvePresets presets(folder());
    ToneCurves curves;
    const PresetResult result = presets.load(0, curves);
    EXPECT_EQ(result.status, PresetStatus::BadFile);
    EXPECT_EQ(result.fileStatus, AcvStatus::UnsupportedVersion);
    EXPECT_TRUE(curves.isIdentity());
    // A failed load leaves the file untouched at the path the list gives for it.
    EXPECT_EQ(fileBytes(presets.filePath(0)), QByteArray("\0\1\0\5", 4));
}

TEST_F(CurvePresetsTest, ReadOnlyFolderRefusesAndKeepsTheOldFileWhole) {
    preset(QStringLiteral("alt.acv"), bent(10));
    const QByteArray old = fileBytes(folder() + QStringLiteral("/alt.acv"));
    // No write permission for anyone, so neither replacing nor creating files in the folder should
    // work.
    QFile::setPermissions(folder(), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                        QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    int status = -1;
    // Root bypasses permission checks, so under root the update runs in a forked child that drops
    // to another user first.
    if (geteuid() != 0) {
        CurvePresets presets(folder());
        status = int(presets.update(0, bent(200)).status);
    } else {
        // Root writes anywhere: the row runs in a child that gives up root. The folders
        // above must let that user through.
        for (QString path = parent(); path != QDir::rootPath() && !path.isEmpty();
             path = QFileInfo(path).path()) {
            // The child's user needs execute permission on every folder above to reach the Curve
            // folder. The loop stops before the root directory.
            QFile::setPermissions(path, QFileInfo(path).permissions() | QFile::ExeOther);
        }
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Exit code 100 marks a failed switch of user, and the parent turns it into a skip
            // instead of a result.
            if (setgid(65534) != 0 || setuid(65534) != 0) {
                _exit(100);
            }
            CurvePresets presets(folder());
            // The status travels back as the exit code. _exit skips the atexit handlers and static
            // destructors copied from the parent.
            _exit(int(presets.update(0, bent(200)).status));
        }
        int wait = 0;
        ASSERT_EQ(waitpid(child, &wait, 0), child);
        ASSERT_TRUE(WIFEXITED(wait));
        if (WEXITSTATUS(wait) == 100) {
            GTEST_SKIP() << "cannot give up root (setuid to nobody refused) to test a "
                            "read-only folder";
        }
        status = WEXITSTATUS(wait);
    }
    EXPECT_EQ(status, int(PresetStatus::SystemError));
    // The old file must be whole and alone; a leftover temporary file would show up in the next
    // check.
    EXPECT_EQ(fileBytes(folder() + QStringLiteral("/alt.acv")), old);
    EXPECT_EQ(allFiles(folder()), QStringList{folder() + QStringLiteral("/alt.acv")});
    // Write permission comes back so that QTemporaryDir can delete the folder's contents
    // afterwards.
    QFile::setPermissions(folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace
