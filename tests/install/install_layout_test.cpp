// SPDX-License-Identifier: GPL-3.0-or-later
// How the program finds its own files and settings, in the build tree and in an install under
// any prefix, and the window icon it shows.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "app/app_icon.h"
#include "app/settings_location.h"
#include "win/exe_path.h"
#include "win/install_layout.h"
#include "win/registry.h"

namespace {

// Files of a fake program tree: the executable's path, and the files that exist (relative
// to the tree's root).
struct Tree
{
    QString exe;
    QStringList files;
};

bool make_file(const QString &path, bool executable)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("#!/bin/sh\nexit 0\n") < 0)
        return false;
    file.close();
    return !executable || file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

// Sets an environment variable for one scope.
class ScopedEnv
{
  public:
    ScopedEnv(const char *name, const QByteArray &value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

  private:
    const char *name_;
    bool had_;
    QByteArray old_;
};

} // namespace

class InstallLayoutTest : public QObject
{
    Q_OBJECT

  private:
    // No "-" or "%" in the path: the browser command must be able to name the opener.
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/varnoklayoutXXXXXX")};

    QString at(const QString &relative) const
    {
        return relative.isEmpty() ? QString() : dir.path() + QLatin1Char('/') + relative;
    }

    void make_tree(const QString &root, const QStringList &files)
    {
        for (const QString &file : files)
            QVERIFY(make_file(at(root + QLatin1Char('/') + file), !file.endsWith(".html")));
    }

  private slots:
    void cleanup()
    {
        SetExePathOverride(nullptr);
        SetBrowserTemplateOverride(false, nullptr);
    }

    void finds_its_files_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("help");   // expected, relative to the tree
        QTest::addColumn<QString>("opener"); // expected, relative to the tree
        QTest::addColumn<bool>("installed");
        QTest::addColumn<bool>("settings_in_config");

        const QString help = QStringLiteral("VarnokChecker.html");
        QTest::newRow("build tree: everything beside the program")
            << QStringList{"app/varnok-checker", "app/varnokopen", "app/" + help} << "app/" + help
            << "app/varnokopen" << false << false;
        QTest::newRow("install under a prefix")
            << QStringList{"bin/varnok-checker", "libexec/varnokopen",
                           "share/varnok-checker/" + help}
            << "share/varnok-checker/" + help << "libexec/varnokopen" << true << true;
        QTest::newRow("install with a settings file already beside the program")
            << QStringList{"bin/varnok-checker", "bin/VarnokChecker.cfg", "libexec/varnokopen",
                           "share/varnok-checker/" + help}
            << "share/varnok-checker/" + help << "libexec/varnokopen" << true << false;
        QTest::newRow("a file beside the program wins over the install's")
            << QStringList{"bin/varnok-checker", "bin/varnokopen", "bin/" + help,
                           "libexec/varnokopen", "share/varnok-checker/" + help}
            << "bin/" + help << "bin/varnokopen" << true << true;
        // Nothing found: the path beside the program, which a "not found" message names.
        QTest::newRow("program alone") << QStringList{"bin/varnok-checker"} << "bin/" + help
                                       << "bin/varnokopen" << false << false;
    }

    void finds_its_files()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, help);
        QFETCH(QString, opener);
        QFETCH(bool, installed);
        QFETCH(bool, settings_in_config);
        QVERIFY(dir.isValid());
        const QString root = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_');
        make_tree(root, files);
        QString exe = at(root + '/' + files.first());
        QByteArray exe_path = exe.toLocal8Bit();
        SetExePathOverride(exe_path.constData());

        SetHelpPath("VarnokChecker.html");
        QCOMPARE(QString::fromStdString(HelpPath()), at(root + '/' + help));
        QCOMPARE(QString::fromStdString(ProgramHelperPath("varnokopen")), at(root + '/' + opener));
        QCOMPARE(ProgramIsInstalled(), installed);

        // Root may write the program's folder, so the answer must not hang on permissions.
        ScopedEnv config("XDG_CONFIG_HOME", at(root + "/config").toLocal8Bit());
        QString settings = QString::fromStdString(SettingsFilePath("VarnokChecker.cfg"));
        QString expected = settings_in_config
                               ? at(root + "/config/varnok-checker/VarnokChecker.cfg")
                               : QFileInfo(exe).path() + "/VarnokChecker.cfg";
        QCOMPARE(settings, expected);
    }

    // Where xdg-open is the only opener on PATH, web links go through the installed opener.
    void web_links_use_the_installed_opener()
    {
        QVERIFY(dir.isValid());
        make_tree("links", {"prefix/bin/varnok-checker", "prefix/libexec/varnokopen",
                            "prefix/share/varnok-checker/VarnokChecker.html", "path/xdg-open"});
        QByteArray exe = at("links/prefix/bin/varnok-checker").toLocal8Bit();
        SetExePathOverride(exe.constData());
        ScopedEnv path("PATH", at("links/path").toLocal8Bit());
        char command[512];
        QVERIFY(ReadRegistryText(HKEY_CLASSES_ROOT, BROWSER_COMMAND_KEY, command, sizeof command));
        QCOMPARE(QString::fromLocal8Bit(command),
                 '"' + at("links/prefix/libexec/varnokopen") + "\" \"%1");
    }

    void window_icon_has_every_size()
    {
        QIcon icon = ApplicationIcon();
        QList<QSize> sizes = icon.availableSizes();
        for (int side : {16, 22, 24, 32, 48, 64, 128, 256})
            QVERIFY2(sizes.contains(QSize(side, side)), qPrintable(QString::number(side)));
        QImage small = icon.pixmap(QSize(16, 16)).toImage();
        QCOMPARE(small.size(), QSize(16, 16));
        // The tile's blue in the middle of the top edge, not an empty picture.
        QColor top = small.pixelColor(8, 1);
        QVERIFY2(top.alpha() > 200 && top.blue() > top.red(), qPrintable(top.name()));
    }
};

QTEST_MAIN(InstallLayoutTest)
#include "install_layout_test.moc"
