// The playlist dialog at scale: a folder of 20,000 matching video files.
// Measures dialog load to a filled file list, "All Files >>>" into an empty
// playlist and again into the full one (every file a duplicate), against
// the cost of simply listing and sorting the folder's names in the same
// run. Then how long the dialog takes to answer, from its creation to its
// first showing done and again from hidden to shown, at a folder of 50,000
// subfolders and at one of 100,000 matching files. Prints a table; exits
// with 1 when a target is missed.
//
// Targets: each operation under 0.5 s and within 10 times the baseline;
// the dialog answers within 2 s.
//
// Usage: bench_playlist [--prepare]
// --prepare only makes the folder (c:\Big) and points the dialog's last
// folder at it, in the home and settings folder the caller has set up
// (BENCH_SANDBOXED=1), for timing the real program's dialog from outside.

#include "bench/benchcommon.h"
#include "browse/filelistbox.h"
#include "browse/folderlist.h"
#include "player/mediaplayer.h"
#include "playlist/playlist.h"
#include "playlist/selectiondialog.h"
#include "settings/settingsstore.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kFiles = 20000;
constexpr int kRuns = 5;
constexpr double kLimitMs = 500.0;
constexpr double kLimitRatio = 10.0;
// The large folders, and how long the dialog may take to answer at them.
constexpr int kSubfolders = 50000;
constexpr int kManyFiles = 100000;
constexpr int kLargeRuns = 3;
constexpr double kAnswerLimitMs = 2000.0;

// A player that opens nothing: the dialog only hands it a path on OK.
class NullPlayer final : public MediaPlayer {
public:
    QString mediaPath() const override { return m_path; }
    void setMediaPath(const QString& p) override { m_path = p; }
    double position() const override { return 0; }
    void setPosition(double) override {}
    PlayState playState() const override { return Stopped; }
    ReadyState readyState() const override { return Uninitialized; }
    int volume() const override { return 0; }
    void setVolume(int) override {}
    void setWindowSizeMode(int) override {}
    void setFullScreen(bool) override {}
    double duration() const override { return 0; }
    void setDisplaySize(int) override {}
    void run() override {}
    void pause() override {}
    void stop() override {}

private:
    QString m_path;
};

// The dialog wired to `player` as the main window wires it.
std::unique_ptr<SelectionDialog> newDialog(MediaPlayer* player)
{
    auto dialog = std::make_unique<SelectionDialog>(nullptr);
    QObject::connect(dialog.get(), &SelectionDialog::openRequested, player,
                     [player](const QString& path) { player->setMediaPath(path); });
    return dialog;
}

double timeMs(const std::function<void()>& f)
{
    QElapsedTimer t;
    t.start();
    f();
    return static_cast<double>(t.nsecsElapsed()) / 1.0e6;
}

// Names in the usual mix: numbers that need numeric order, every pattern,
// upper and lower case.
bool makeFolder(const QString& folder, int files = kFiles)
{
    static const char* const ext[] = {"wmv", "mpv", "asf", "avi", "mpg", "mov"};
    if (!QDir().mkpath(folder))
        return false;
    for (int i = 0; i < files; ++i) {
        QString name = QStringLiteral("Clip %1.%2").arg(i).arg(QLatin1String(ext[i % 6]));
        if (i % 2)
            name = name.toUpper();
        QFile f(folder + QLatin1Char('/') + name);
        if (!f.open(QIODevice::WriteOnly))
            return false;
    }
    return true;
}

bool makeSubfolders(const QString& folder, int count)
{
    QDir dir;
    if (!dir.mkpath(folder))
        return false;
    for (int i = 0; i < count; ++i) {
        if (!dir.mkdir(folder + QStringLiteral("/Folder %1").arg(i)))
            return false;
    }
    return true;
}

// Until the events the showing queued have been handled.
void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

struct Answer {
    double first = 0; // creation to the first showing done (ms)
    double again = 0; // hidden to shown again (ms)
    bool endStateOk = false;
};

// The dialog at `lastDir`, created and shown as the File menu does, then
// hidden by OK and shown again.
Answer answerAt(const QString& lastDir, MediaPlayer* player, int subfolders, int files)
{
    settings::SaveSetting(settings::kApplication, settings::kSection, QStringLiteral("LastDir"),
                          lastDir);
    std::vector<double> first, again;
    bool ok = true;
    for (int run = 0; run < kLargeRuns; ++run) {
        std::unique_ptr<SelectionDialog> dialog;
        first.push_back(timeMs([&] {
            dialog = newDialog(player);
            dialog->show();
            settle();
        }));
        ok = ok && dialog->dirList->path() == lastDir &&
             dialog->dirList->count() == subfolders + lastDir.count(QLatin1Char('\\')) + 1 &&
             dialog->filList->count() == files;
        dialog->OKButton->click();
        settle();
        again.push_back(timeMs([&] {
            dialog->show();
            settle();
        }));
        ok = ok && dialog->filList->count() == files;
    }
    return {bench::median(first), bench::median(again), ok};
}

} // namespace

int main(int argc, char** argv)
{
    // A private home (drive c:) and settings folder, as the tests use.
    const bench::Sandbox sandbox;
    if (!sandbox.isValid())
        return 2;
    const QString home = QDir::homePath();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const QString folder = home + QStringLiteral("/Big");
    if (!makeFolder(folder)) {
        std::fprintf(stderr, "bench_playlist: cannot create %s\n", qUtf8Printable(folder));
        return 2;
    }
    settings::SaveSetting(settings::kApplication, settings::kSection, QStringLiteral("LastDir"),
                          QStringLiteral("c:\\Big"));
    if (QCoreApplication::arguments().value(1) == QLatin1String("--prepare"))
        return 0;

    NullPlayer player;
    std::vector<double> baseline, load, addAll, addAgain;
    bool endStateOk = true;
    for (int run = 0; run < kRuns; ++run) {
        // Names only: no file types, no patterns, plain code-unit order.
        baseline.push_back(timeMs([&] {
            QStringList names;
            QDirIterator it(folder,
                            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            while (it.hasNext()) {
                it.next();
                names.append(it.fileName());
            }
            std::sort(names.begin(), names.end());
        }));

        std::unique_ptr<SelectionDialog> dialog;
        load.push_back(timeMs([&] { dialog = newDialog(&player); }));
        endStateOk = endStateOk && dialog->filList->count() == kFiles;

        addAll.push_back(timeMs([&] { dialog->AddAllFiles->click(); }));
        endStateOk = endStateOk && dialog->FileList->count() == kFiles &&
                     dialog->FileList->currentIndex() == 0;

        dialog->FileList->select(kFiles - 1);
        addAgain.push_back(timeMs([&] { dialog->AddAllFiles->click(); }));
        endStateOk = endStateOk && dialog->FileList->count() == kFiles &&
                     dialog->FileList->currentIndex() == kFiles - 1;
    }

    const QString folders = home + QStringLiteral("/Folders");
    const QString many = home + QStringLiteral("/Many");
    if (!makeSubfolders(folders, kSubfolders) || !makeFolder(many, kManyFiles)) {
        std::fprintf(stderr, "bench_playlist: cannot create the large folders\n");
        return 2;
    }
    const Answer atFolders = answerAt(QStringLiteral("c:\\Folders"), &player, kSubfolders, 0);
    const Answer atMany = answerAt(QStringLiteral("c:\\Many"), &player, 0, kManyFiles);
    endStateOk = endStateOk && atFolders.endStateOk && atMany.endStateOk;

    const double base = bench::median(baseline);
    struct Row {
        const char* name;
        double ms;
    };
    const Row rows[] = {
        {"dialog load to a filled file list", bench::median(load)},
        {"add all files, empty playlist", bench::median(addAll)},
        {"add all files again, all duplicates", bench::median(addAgain)},
    };

    std::printf("Playlist dialog, folder of %d matching files (median of %d runs)\n\n", kFiles,
                kRuns);
    std::printf("| %-38s | %9s | %10s | %-6s |\n", "operation", "ms", "x baseline", "target");
    std::printf("|%s|%s|%s|%s|\n", "----------------------------------------", "-----------",
                "------------", "--------");
    std::printf("| %-38s | %9.1f | %10.1f | %-6s |\n", "baseline: list and sort the names", base,
                1.0, "");
    bool allMet = endStateOk;
    for (const Row& r : rows) {
        const double ratio = r.ms / base;
        const bool met = r.ms < kLimitMs && ratio <= kLimitRatio;
        allMet = allMet && met;
        std::printf("| %-38s | %9.1f | %10.1f | %-6s |\n", r.name, r.ms, ratio,
                    met ? "met" : "MISSED");
    }
    const Row answers[] = {
        {"dialog answers, 50,000 folders", atFolders.first},
        {"dialog answers again, 50,000 folders", atFolders.again},
        {"dialog answers, 100,000 files", atMany.first},
        {"dialog answers again, 100,000 files", atMany.again},
    };
    for (const Row& r : answers) {
        const bool met = r.ms < kAnswerLimitMs;
        allMet = allMet && met;
        std::printf("| %-38s | %9.1f | %10s | %-6s |\n", r.name, r.ms, "", met ? "met" : "MISSED");
    }
    std::printf("\nTargets: under %.0f ms and within %.0fx the baseline; the dialog answers "
                "within %.0f ms (median of %d). End state %s.\n",
                kLimitMs, kLimitRatio, kAnswerLimitMs, kLargeRuns,
                endStateOk ? "as expected" : "WRONG");
    return allMet ? 0 : 1;
}
