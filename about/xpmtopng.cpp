// Build tool: turns the program's XPM icon into the PNG that desktops look
// for in the icon theme. Usage: xpmtopng INPUT.xpm OUTPUT.png
#include <QCoreApplication>
#include <QImage>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: xpmtopng INPUT.xpm OUTPUT.png\n");
        return 2;
    }
    const QImage image(args.at(1), "XPM");
    if (image.isNull()) {
        std::fprintf(stderr, "xpmtopng: cannot read %s\n", qPrintable(args.at(1)));
        return 1;
    }
    if (!image.save(args.at(2), "PNG")) {
        std::fprintf(stderr, "xpmtopng: cannot write %s\n", qPrintable(args.at(2)));
        return 1;
    }
    return 0;
}
