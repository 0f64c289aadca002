// Choosing and loading the TWAIN Data Source Manager, the session's log lines, and
// the simulated DSM's answer to a malformed script.

#include "common/Settings.h"
#include "platform/twain/DsmLibrary.h"
#include "platform/twain/TwainLog.h"
#include "platform/twainsim/TwainSim.h"

#include <QDateTime>
#include <QLocale>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>

using namespace twain;

namespace {

// kSystem lists the system libraries in the order they are expected to be tried.
const QString kSimulator = QStringLiteral(FOLIONIX_TWAINSIM_PATH);
const QString kNoEntry = QStringLiteral(FOLIONIX_NO_DSM_ENTRY_PATH);
const QStringList kSystem{QStringLiteral("libtwaindsm.so.2"), QStringLiteral("libtwaindsm.so"),
                          QStringLiteral("/usr/local/lib/libtwaindsm.so")};

struct ChoiceCase {
    const char* name;
    const char* variable;
    const char* setting;
    bool virtualScanners;
    QStringList expected;
};

class DsmChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

// dsmCandidates works only from the fields given here, so the cases need no files.
TEST_P(DsmChoiceTest, TriesTheLibrariesInOrder) {
    const ChoiceCase& c = GetParam();
    DsmSearch search;
    search.variable = QString::fromUtf8(c.variable);
    search.setting = QString::fromUtf8(c.setting);
    search.systemLibraries = kSystem;
    search.virtualScanners = c.virtualScanners;
    search.simulatorPath = QStringLiteral("/opt/folionix/bin/libtwainsim.so");
    EXPECT_EQ(dsmCandidates(search), c.expected);
}

// An empty variable and setting give the system libraries, with the simulator appended last only
// when virtual scanners are on; the variable beats the setting, and "none", in any case and with
// surrounding spaces, leaves nothing to try.
INSTANTIATE_TEST_SUITE_P(
    Choices, DsmChoiceTest,
    ::testing::Values(
        ChoiceCase{"SystemOnly", "", "", false, kSystem},
        ChoiceCase{"SimulatorLastWithVirtualScanners", "", "", true,
                   kSystem + QStringList{QStringLiteral("/opt/folionix/bin/libtwainsim.so")}},
        ChoiceCase{"VariableOverSetting", "/x/dsm.so", "/y/other.so", true, {"/x/dsm.so"}},
        ChoiceCase{"VariableNone", "none", "/y/other.so", true, {}},
        ChoiceCase{"Setting", "", "/y/other.so", true, {"/y/other.so"}},
        ChoiceCase{"SettingNoneInAnyCase", "", " NONE ", true, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The variable is set back to "none" and the setting cleared at the end, so later tests in this
// process do not see these values.
TEST(DsmSearch, ReadsTheVariableTheSettingAndTheProgramsFolder) {
    common::settings::TwainDsm.write(QStringLiteral("/from/setting.so"));
    qputenv(kDsmVariable, "/from/variable.so");
    const DsmSearch search = DsmSearch::current(true);
    EXPECT_EQ(search.variable, QStringLiteral("/from/variable.so"));
    EXPECT_EQ(search.setting, QStringLiteral("/from/setting.so"));
    EXPECT_TRUE(search.virtualScanners);
    EXPECT_TRUE(search.simulatorPath.endsWith(QStringLiteral("/bin/libtwainsim.so")));
    EXPECT_EQ(search.systemLibraries, kSystem);
    qputenv(kDsmVariable, "none");
    common::settings::TwainDsm.write(QString());
}

// `logged` must appear somewhere in the joined log lines, not as a whole line.
struct LoadCase {
    const char* name;
    QString variable;
    QStringList system;
    bool virtualScanners;
    bool loaded;
    const char* logged;
};

class DsmLoadTest : public ::testing::TestWithParam<LoadCase> {};

// Whatever the outcome, the reason must reach the log callback; a loaded library must also give a
// DSM_Entry.
TEST_P(DsmLoadTest, LoadsOrLogsWhy) {
    const LoadCase& c = GetParam();
    DsmSearch search;
    search.variable = c.variable;
    search.systemLibraries = c.system;
    search.virtualScanners = c.virtualScanners;
    search.simulatorPath = kSimulator;
    QStringList log;
    const auto dsm = loadDsm(search, [&log](const QString& line) { log << line; });
    EXPECT_EQ(dsm != nullptr, c.loaded);
    if (dsm) {
        EXPECT_NE(dsm->entry(), nullptr);
    }
    EXPECT_TRUE(log.join('\n').contains(QLatin1String(c.logged))) << log.join('\n').toStdString();
}

// MissingFile expects the dynamic loader's own message; LibraryWithoutEntry uses the library that
// exports no DSM_Entry; the last two differ only in virtualScanners, which decides whether the
// simulator is tried after the missing system library.
INSTANTIATE_TEST_SUITE_P(
    Libraries, DsmLoadTest,
    ::testing::Values(
        LoadCase{"None", "none", kSystem, true, false, "switched off"},
        LoadCase{"MissingFile", "/nowhere/libtwaindsm.so", kSystem, true, false,
                 "/nowhere/libtwaindsm.so: cannot open shared object file"},
        LoadCase{"LibraryWithoutEntry", kNoEntry, {}, false, false, "undefined symbol: DSM_Entry"},
        LoadCase{"NamedSimulator", kSimulator, {}, false, true, "loaded"},
        LoadCase{"SimulatorWhenNoRealOne",
                 "",
                 {"/nowhere/libtwaindsm.so"},
                 true,
                 true,
                 "libtwainsim.so"},
        LoadCase{"NoSimulatorUnlessAsked",
                 "",
                 {"/nowhere/libtwaindsm.so"},
                 false,
                 false,
                 "/nowhere/libtwaindsm.so"}),
    [](const auto& info) { return std::string(info.param.name); });

// A German default locale must not change the digits or separators of the line; the C locale is
// restored at the end.
TEST(TwainLog, LinesHaveTheSameLayoutInEveryLocale) {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QDateTime when(QDate(2024, 3, 5), QTime(7, 8, 9));
    EXPECT_EQ(logLine(when, QStringLiteral("IETW_OpenSource")),
              QStringLiteral("2024-03-05 07:08:09 : IETW_OpenSource"));
    QLocale::setDefault(QLocale::c());
}

// The variable wins while set; unset, the setting is used, and with the setting cleared there is
// no log file.
TEST(TwainLog, TheVariableWinsOverTheSetting) {
    common::settings::TwainLogFile.write(QStringLiteral("/tmp/setting.log"));
    qputenv(kLogVariable, "/tmp/variable.log");
    EXPECT_EQ(configuredLogFile(), QStringLiteral("/tmp/variable.log"));
    qunsetenv(kLogVariable);
    EXPECT_EQ(configuredLogFile(), QStringLiteral("/tmp/setting.log"));
    common::settings::TwainLogFile.write(QString());
    EXPECT_TRUE(configuredLogFile().isEmpty());
}

struct BrokenScript {
    const char* name;
    const char* text;
};

/// The simulator, opened directly.
class SimulatorScriptTest : public ::testing::TestWithParam<BrokenScript> {
protected:
    // The simulator is opened directly with RTLD_LOCAL so its symbols stay out of the global
    // scope; a failed ASSERT here stops the test before any call through a null pointer.
    void SetUp() override {
        library = ::dlopen(kSimulator.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr);
        entry = reinterpret_cast<DSMENTRYPROC>(::dlsym(library, "DSM_Entry"));
        load = reinterpret_cast<twainsim::LoadScriptProc>(::dlsym(library, "twainsim_load_script"));
        ASSERT_TRUE(entry && load);
    }
    void TearDown() override { ::dlclose(library); }

    // Opens the DSM with a null parent handle.
    TW_UINT16 openDsm(TW_IDENTITY& app) {
        TW_HANDLE parent = nullptr;
        return entry(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &parent);
    }
    // Asks DAT_STATUS without a source and returns the condition code the DSM reports for the
    // application.
    TW_UINT16 condition(TW_IDENTITY& app) {
        TW_STATUS status{};
        entry(&app, nullptr, DG_CONTROL, DAT_STATUS, MSG_GET, &status);
        return status.ConditionCode;
    }

    void* library = nullptr;
    DSMENTRYPROC entry = nullptr;
    twainsim::LoadScriptProc load = nullptr;
};

// A malformed script must give -1 and exactly one stderr line starting with "twainsim: script: ",
// after which opening the DSM fails with TWCC_BUMMER; a good script restores normal answers, and
// the DSM marks the application's identity with DF_DSM2.
TEST_P(SimulatorScriptTest, AMalformedScriptFailsEveryCallWithBummer) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(load(GetParam().text), -1);
    const std::string stderrText = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(stderrText.rfind("twainsim: script: ", 0), 0u) << stderrText;
    EXPECT_EQ(std::count(stderrText.begin(), stderrText.end(), '\n'), 1) << "one line";
    TW_IDENTITY app{};
    app.SupportedGroups = DG_CONTROL | DG_IMAGE | DF_APP2;
    EXPECT_EQ(openDsm(app), TWRC_FAILURE);
    EXPECT_EQ(condition(app), TWCC_BUMMER);
    // A good script makes it answer again.
    ASSERT_EQ(load("[Sim]\nsheets = 1\n"), 0);
    EXPECT_EQ(openDsm(app), TWRC_SUCCESS);
    EXPECT_TRUE(app.SupportedGroups & DF_DSM2);
    TW_HANDLE parent = nullptr;
    EXPECT_EQ(entry(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &parent), TWRC_SUCCESS);
}

// Each script breaks one rule: an unknown key, a bad number, a key before any section, a key
// without a value, an overlong section name, an unknown container or capability, a current value
// outside its list, or no text at all.
INSTANTIATE_TEST_SUITE_P(
    Scripts, SimulatorScriptTest,
    ::testing::Values(
        BrokenScript{"UnknownKey", "[Sim]\nno_such_key = 1\n"},
        BrokenScript{"NotANumber", "[Sim]\nsheets = many\n"},
        BrokenScript{"KeyBeforeSource", "sheets = 1\n"}, BrokenScript{"NoValue", "[Sim]\nduplex\n"},
        BrokenScript{"NameTooLong", "[A name far longer than thirty-three characters]\n"},
        BrokenScript{"UnknownContainer", "[Sim]\ncap ICAP_XRESOLUTION = HEAP FIX32 1\n"},
        BrokenScript{"UnknownCapability", "[Sim]\ncap ICAP_NOTHING = ONEVALUE UINT16 1\n"},
        BrokenScript{"CurrentOutOfRange",
                     "[Sim]\ncap ICAP_PIXELTYPE = ENUMERATION UINT16 0,1 current=5\n"},
        BrokenScript{"Empty", ""}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
