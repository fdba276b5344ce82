// The playlist dialog at scale: a folder of 20,000 matching video files.
// Measures dialog load to a filled file list, "All Files >>>" into an empty
// playlist and again into the full one (every file a duplicate), against
// the cost of simply listing and sorting the folder's names in the same
// run. Prints a table; exits with 1 when a target is missed.
//
// Targets: each operation under 0.5 s and within 10 times the baseline.
//
// Usage: bench_playlist [--prepare]
// --prepare only makes the folder (c:\Big) and points the dialog's last
// folder at it, in the home and settings folder the caller has set up
// (BENCH_SANDBOXED=1), for timing the real program's dialog from outside.

#include "bench/benchcommon.h"
#include "platform/filelistbox.h"
#include "platform/mediaplayer.h"
#include "platform/settingsstore.h"
#include "playlist/playlist.h"
#include "playlist/selectiondialog.h"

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

double timeMs(const std::function<void()>& f)
{
    QElapsedTimer t;
    t.start();
    f();
    return static_cast<double>(t.nsecsElapsed()) / 1.0e6;
}

// Names in the usual mix: numbers that need numeric order, every pattern,
// upper and lower case.
bool makeFolder(const QString& folder)
{
    static const char* const ext[] = {"wmv", "mpv", "asf", "avi", "mpg", "mov"};
    if (!QDir().mkpath(folder))
        return false;
    for (int i = 0; i < kFiles; ++i) {
        QString name = QStringLiteral("Clip %1.%2").arg(i).arg(QLatin1String(ext[i % 6]));
        if (i % 2)
            name = name.toUpper();
        QFile f(folder + QLatin1Char('/') + name);
        if (!f.open(QIODevice::WriteOnly))
            return false;
    }
    return true;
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
        load.push_back(
            timeMs([&] { dialog = std::make_unique<SelectionDialog>(nullptr, &player); }));
        endStateOk = endStateOk && dialog->filList->count() == kFiles;

        addAll.push_back(timeMs([&] { dialog->AddAllFiles->click(); }));
        endStateOk = endStateOk && dialog->FileList->count() == kFiles &&
                     dialog->FileList->currentIndex() == 0;

        dialog->FileList->select(kFiles - 1);
        addAgain.push_back(timeMs([&] { dialog->AddAllFiles->click(); }));
        endStateOk = endStateOk && dialog->FileList->count() == kFiles &&
                     dialog->FileList->currentIndex() == kFiles - 1;
    }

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
    std::printf("\nTargets: under %.0f ms and within %.0fx the baseline. End state %s.\n", kLimitMs,
                kLimitRatio, endStateOk ? "as expected" : "WRONG");
    return allMet ? 0 : 1;
}
