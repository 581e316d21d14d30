// The whole program as a user meets it, for the whole-program tests of every module: VLNMain
// /VLNStart from the staged tree on the test's private X server, with the stand-in services
// for the map, login (HTTPS with a certificate authority made for the test), search, news and memo,
// and the profile's registry pointing at them. The fixture logs in through the dialog, waits
// for the map, drives the pointer and keys (x_driver.h) and quits through the close button.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Programs/Applications/VLNMain/tests/program_e2e/x_driver.h"
#include "platform/testing/scratch_env.h"
#include "tools/standin/harness/standin_process.h"

namespace e2e {

inline constexpr char kMainWindowName[] = "NORVIK Veloranet";
// The news window that follows the first on-line state.
inline constexpr char kNewsWindowName[] = "Veloranetインフォーメーションウィンドウ";

// The map palette: land and water at the wide and the detailed scales, and what the view
// paints for a picture that has not arrived.
inline constexpr uint32_t kMapColours[] = {Rgb(242, 239, 229), Rgb(160, 198, 234),
                                           Rgb(244, 241, 232), Rgb(165, 202, 236)};
inline constexpr uint32_t kLandColours[] = {Rgb(242, 239, 229), Rgb(244, 241, 232)};
inline constexpr uint32_t kMissingPicture = Rgb(128, 128, 128);
// The lamp of the on-line button in the menu pane while the program is on line.
inline constexpr uint32_t kOnLineLamp = Rgb(0x4f, 0x9a, 0x5a);

// The main window's layout with the normal menu size and no function pane: menu, map and
// status pane rectangles inside the window.
inline constexpr int kMenuHeight = 74;
Box MenuPane(const Box& w);
Box MapWindow(const Box& w);
Box StatusPane(const Box& w);
// With a plug-in's page open: the plug-in pane at the left of the map window, and the map
// beside it.
Box PluginPane(const Box& w);
Box MapBesidePane(const Box& w);

// Fraction of the pixels of box whose colour is one of colours.
double Share(const Shot& shot, const Box& box, const uint32_t* colours, size_t count);
// True when both pictures have the same pixels in box.
bool SameIn(const Shot& a, const Shot& b, const Box& box);
// The pixels of box that differ between two pictures.
size_t Changed(const Shot& a, const Shot& b, const Box& box);
// The pixels of box in the route line's green (the route drawer's inner pen, 0,180,0, as the
// map's palette shows it); the roads' greens are darker and greyer.
size_t RouteGreen(const Shot& shot, const Box& box);
// Whether a saved route's file name (without extension) begins with the date as eight digits
// and "_".
bool DatedRouteStem(const std::string& stem);
// The map area of a crossing-map window, inside its title and its frame.
Box CrossMapArea(const Box& window);
// Polls cond until it holds or the time runs out.
bool PollUntil(const std::function<bool()>& cond, std::chrono::milliseconds limit);

// With VLN_E2E_SHOTS=<folder> in the environment, writes shot there as <name>.ppm, so that a
// developer can look at what the test saw; otherwise nothing.
void KeepShot(const Shot& shot, const std::string& name);

// The text of <key> inside the element <section> of a settings document, or empty.
std::string SettingValue(const std::string& doc, const std::string& section,
                         const std::string& key);
// The comma-separated numbers of text; empty when one is not a number.
std::vector<long> Numbers(const std::string& text);

// What a test asks of the fixture beyond the usual run; set in the test's constructor.
struct ProgramOptions {
    // The program runs from a copy of the staged tree in the scratch folder (InstallRoot()),
    // so that what it installs never reaches the build's own tree.
    bool copyTree = false;
    // The update service runs too (HTTPS, its files under UpdateRoot()) and the profile's
    // registry points the update module at its package list /download/Update/UpdateInfo100.xml.
    bool updateService = false;
};

class ProgramFixture : public ::testing::Test {
protected:
    // The toolkit's environment, the display driver, a scratch user, the certificates, the
    // stand-in services with the sample map data, and the registry of the profile.
    void SetUp() override;
    // Ends a program still running, then the services, then the scratch user.
    void TearDown() override;

    // A file of the test's certificate authority and server certificate.
    std::string Tls(const std::string& name) const;
    // The settings the program leaves behind.
    std::string SettingsFile() const;
    // The key settings file the program keeps the account in.
    std::string KeyFile() const;

    // Starts the program as the starter does; its standard error goes to a file of the run.
    // Without leakCheck the program's end is not checked for leaks.
    void Start(bool leakCheck = true);
    // The environment Start gives the program (and a program that starts it gives it on).
    std::vector<std::string> ProgramEnvironment(bool leakCheck = true) const;
    bool Running() const;
    // Standard error of the last run so far.
    std::string ErrorOutput() const;
    // The cooperation port the program listens on (VLN_COOP_PORT of its runs).
    const std::string& CoopPort() const { return coopPort_; }

    // The main window, once it is shown.
    TopWindow WaitForMainWindow();
    // True while the menu pane shows the on-line button lit (its green lamp).
    bool OnLine(const Box& main) const;
    // Answers the login dialog with the account of the stand-in and closes the news window
    // that may open once the program is on line. A start after a login logs in again with the
    // member ID and password kept from it, without the dialog.
    // With closeNews false the news window is left open.
    void LogIn(const Box& main, bool closeNews = true);
    // Closes the news window when it opens within wait (it follows a run's first on-line
    // state when there is news to show).
    void CloseNews(std::chrono::seconds wait);
    // Waits until the map window shows map pixels and stays unchanged for a moment.
    Shot SettledMap(const Box& map);
    // Presses the main window's close button and waits for a clean end.
    void Quit(const Box& main);
    // Presses the menu pane's function-list button and holds it until the plug-ins' menu is
    // shown; the menu window, or none (button released) when it did not open.
    std::optional<TopWindow> HoldFunctionList(const Box& main);
    // Releases the held button on the menu's entry at height y, reached from above as a
    // user's pointer does.
    void ReleaseOnEntry(const TopWindow& menu, int y);
    // Starts a plug-in from the function list: the entry whose icon column shows the plug-in's
    // picture colour (vlnwindow_icongen <Name>=rrggbb), within 20 in every channel. False (the
    // button released) when the list did not open or shows no such picture.
    bool StartPluginFromList(const Box& main, uint32_t pictureColour);
    // Waits up to 10 s until the user's route folder holds exactly one file, with extension
    // (".vlr", ".vlc"): the files it held last.
    std::vector<std::filesystem::path> WaitForOneRouteFile(const std::string& extension);
    // Waits up to 30 s for the crossing-map window `name` to show more than 60 pixels that band
    // accepts over a map in its map area: the window, or nullopt; *shot holds the last picture.
    std::optional<TopWindow> WaitForCrossMap(const char* name, const std::function<bool(uint32_t)>& band, Shot* shot);

    // The tree the program runs from: the staged one, or its copy.
    std::string InstallRoot() const;
    // The folder the update service serves (with options_.updateService) and its port.
    std::string UpdateRoot() const;
    int updatePort_ = 0;
    // The memo service's log: a line per bookmark upload, its fields but the password
    // (the registry's UploadURL points the bookmark plug-in at the service).
    std::string MemoLog() const;

    // Makes a PDF file of the scratch user's folder the print module's default destination for
    // the starts that follow (VLN_PRINT_DESTINATIONS, VLN_PRINT_DEFAULT); answers its path.
    std::string PrintToPdf(const std::string& name);

    ProgramOptions options_;
    // Environment entries ("NAME=value") the program gets beside the fixture's own.
    std::vector<std::string> programEnv_;
    std::unique_ptr<XDriver> x_;
    std::unique_ptr<vln::testing::ScratchUserEnv> env_;
    std::unique_ptr<standin::testing::StandinProcess> standin_;
    pid_t pid_ = -1;
    std::string errFile_;
    int runs_ = 0;
    std::string coopPort_;

private:
    void MakeCertificates();
    void WriteRegistry(const std::string& loginPort);
};

}  // namespace e2e
