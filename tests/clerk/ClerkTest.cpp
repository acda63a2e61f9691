// The program as a clerk uses it: the built tool is started on a display of
// its own (Xvfb) with a small window manager (openbox), driven by real key
// presses and mouse clicks through the X server (xdotool), and the database
// is read from a second connection once the program has ended.
//
// Where the controls are, which one has the focus and what an open message
// box says, the program tells through its widget map (TOLVANE_WIDGET_MAP);
// the keys and clicks go through the X server like a clerk's. A failing
// scenario leaves a picture of the screen in build/clerk-screenshots/.

#include "../conversion/ConversionFixture.h"

#include "TestDatabase.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <csignal>
#include <functional>
#include <iostream>
#include <memory>

namespace {

// This title is compared with the active window and used as the key into the map's windows.
// clickCloseButton spells it out again as a search pattern, so the two must change together.
const QString windowTitle = QStringLiteral("Objekte --> Parteien");

// Runs a helper program to its end (bounded); its standard output.
QString run(const QString &program, const QStringList &arguments, const QString &display = {})
{
    // Standard error and the exit code are dropped, so callers judge a helper by its output alone.
    // A program that can't be started gives an empty string, just like one that prints nothing.
    QProcess process;
    // Without a display name the helper inherits the test's own environment unchanged.
    if (!display.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        process.setProcessEnvironment(env);
    }
    process.start(program, arguments);
    // After 15 s the helper is killed, and the second wait lets it end before the QProcess is
    // destroyed. Whatever it had printed by then is still returned.
    if (!process.waitForFinished(15000)) {
        process.kill();
        process.waitForFinished(2000);
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

void pause(int ms) { QThread::msleep(static_cast<unsigned long>(ms)); }

// Waits until `ready` holds, at most `ms`.
bool waitUntil(const std::function<bool()> &ready, int ms = 10000)
{
    // The condition is tested before the clock, so it is tried at least once even with `ms` at 0.
    // The limit is only looked at between tries, so a slow condition, such as one that runs a
    // helper program, can overrun it.
    QElapsedTimer clock;
    clock.start();
    while (!ready()) {
        if (clock.elapsed() > ms)
            return false;
        pause(40);
    }
    return true;
}

// An X display of its own with a window manager, for the whole program.
class Display
{
public:
    // A constructor has no result to return, so the outcome is left in m_error: empty means server
    // and manager are both up. The test asserts this before it does anything else.
    Display()
    {
        // The loop goes on after a missing tool, so that one message names all that must be
        // installed.
        for (const char *tool : {"Xvfb", "openbox", "xdotool", "xprop", "import"})
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                m_error += QStringLiteral("%1 is missing (scripts/setup-deps.sh installs it). ")
                               .arg(QLatin1String(tool));
        if (!m_error.isEmpty())
            return;
        // Now and then a manager on a new server never takes it over (it runs,
        // but the root window never names it): that display is given up and
        // the next one tried.
        for (int first = 140, attempt = 0; attempt < 3 && first < 170; ++attempt) {
            // Drops the message of the attempt before, otherwise a display that came up on the
            // second try would still be reported as an error.
            m_error.clear();
            // There is no further attempt when no server comes up, because startServer has by then
            // gone through the remaining numbers up to 169 itself.
            if (!startServer(first))
                return;
            if (startManager())
                return;
            // The manager must be stopped too: startManager only launches one when none is
            // running, so an old one would stay tied to the display given up.
            stop(m_manager);
            stop(m_server);
            // Goes on behind the number that failed: ":140" without its colon is 140, so the next
            // search begins at 141.
            first = m_name.mid(1).toInt() + 1;
            // startServer searches only while the name is empty, so a name left here would make it
            // return at once without a server.
            m_name.clear();
        }
    }

private:
    bool startServer(int first)
    {
        // A free display number: no lock file and no socket.
        for (int n = first; n < 170 && m_name.isEmpty(); ++n) {
            // Either trace means that the number is or was in use. A server that was killed can
            // leave its lock file behind, and its number is then skipped as well.
            if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n))
                || QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
                continue;
            // Nobody reads what the server and the manager say (the server's
            // keyboard warnings alone would fill a pipe and stop it).
            m_server.setStandardOutputFile(QProcess::nullDevice());
            m_server.setStandardErrorFile(QProcess::nullDevice());
            m_server.start(QStringLiteral("Xvfb"), {QStringLiteral(":%1").arg(n), QStringLiteral("-screen"),
                                                    QStringLiteral("0"), QStringLiteral("1280x1024x24"),
                                                    QStringLiteral("-nolisten"), QStringLiteral("tcp")});
            const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(n);
            // `gone` means that there is no server process to wait for, either because it never
            // started or because it ended by itself, for example when another server took the
            // number after the check above.
            bool gone = !m_server.waitForStarted(5000);
            // The 40 ms wait for the process serves as the polling pause and also notices a server
            // that quits early, so a lost number doesn't cost the full 10 s.
            waitUntil([&] { return gone || (gone = m_server.waitForFinished(40)) || QFile::exists(socket); });
            // The socket counts only while our own server is alive, since a socket made by another
            // server on this number would look the same. A server that runs but made no socket in
            // time is stopped before the next number is tried.
            if (!gone && QFile::exists(socket))
                m_name = QStringLiteral(":%1").arg(n);
            else if (!gone)
                stop(m_server);
        }
        if (m_name.isEmpty())
            m_error = QStringLiteral("Xvfb did not start");
        return !m_name.isEmpty();
    }
    bool startManager()
    {
        // Set anew on each call, because the display name differs from one attempt to the next.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_name);
        m_manager.setProcessEnvironment(env);
        m_manager.setStandardOutputFile(QProcess::nullDevice());
        m_manager.setStandardErrorFile(QProcess::nullDevice());
        // The manager is there once it names itself on the root window. A
        // server that has made its socket may not take connections yet: a
        // manager that gave up on it is started again.
        if (waitUntil([&] {
                // The launch sits inside the polled condition, so a manager that has ended is
                // started again on the next round, for as long as waitUntil goes on.
                if (m_manager.state() == QProcess::NotRunning) {
                    m_manager.start(QStringLiteral("openbox"), {});
                    m_manager.waitForStarted(5000);
                }
                // xprop prints "window id" only when the property is set. While it isn't set, or
                // the server refuses the connection, the text is missing and the polling
                // continues.
                return run(QStringLiteral("xprop"),
                           {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")}, m_name)
                    .contains(QLatin1String("window id"));
            }))
            return true;
        // Built while m_name still holds the display, as the constructor clears it afterwards.
        // After the last attempt this text is what the test reports.
        m_error = QStringLiteral("openbox did not start on %1 (server %2, manager %3)")
                      .arg(m_name, running(m_server), running(m_manager));
        return false;
    }

public:
    ~Display()
    {
        // The manager is a client of the server, so it goes first and doesn't lose its connection
        // while running.
        stop(m_manager);
        stop(m_server);
    }
    static QString running(const QProcess &process)
    {
        return process.state() == QProcess::NotRunning ? QStringLiteral("ended") : QStringLiteral("running");
    }
    static void stop(QProcess &process)
    {
        if (process.state() == QProcess::NotRunning)
            return;
        // The polite request comes first because an X server that ends in order removes its lock
        // file and socket, which frees the number for later runs. The kill is for a process that
        // ignores it for 3 s.
        process.terminate();
        if (!process.waitForFinished(3000)) {
            process.kill();
            process.waitForFinished(2000);
        }
    }
    QString name() const { return m_name; }
    QString error() const { return m_error; }

private:
    QProcess m_server;
    QProcess m_manager;
    // In the form ":140", as DISPLAY expects it. It is empty as long as no server is in use.
    QString m_name;
    QString m_error;
};

// Set for the duration of the test suite by SetUpTestSuite and null outside it. Clerk and
// screenshot() use it without a check, so they belong inside a running test.
Display *display = nullptr;

// What the program says about its windows (see its widget map).
struct Screen
{
    // A Screen is a snapshot of one reading of the map and doesn't follow the program. If the map
    // can't be opened, all fields are empty, which the waiting steps treat as "not yet".
    QString active;
    QString focus;
    QString message;
    // Keyed by control name. The rectangles are passed to the mouse as they are, so they have to
    // be in screen coordinates. An unknown name gives an empty rectangle, which the click methods
    // take as "not there".
    QMap<QString, QRect> widgets;
    // Filled from the same record as the rectangle, so it has the same keys as `widgets`.
    QMap<QString, bool> enabled;
    QMap<QString, QString> texts;
    // Keyed by the button's text just as the map gives it, with the mnemonic sign, as in "&Ja". Of
    // two buttons with the same text the later record wins.
    QMap<QString, QRect> buttons;
    QMap<QString, QRect> windows;
    QStringList labels;
};

Screen readMap(const QString &file)
{
    Screen screen;
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return screen;
    const QStringList lines = QString::fromUtf8(in.readAll()).split(u'\n');
    // Takes four fields from `at` on as left, top, width and height. Missing or non-numeric fields
    // become 0, so a record cut short gives an empty rectangle rather than a wild click.
    auto rect = [](const QStringList &f, int at) {
        return QRect(f.value(at).toInt(), f.value(at + 1).toInt(), f.value(at + 2).toInt(),
                     f.value(at + 3).toInt());
    };
    // Each record is one line of tab-separated fields with its kind first, and unknown kinds are
    // passed over. Since a record can't span lines, a message's own line breaks arrive as a
    // backslash and an n and are turned back below.
    for (const QString &line : lines) {
        const QStringList f = line.split(u'\t');
        const QString kind = f.value(0);
        if (kind == QLatin1String("active"))
            screen.active = f.value(1);
        else if (kind == QLatin1String("focus"))
            screen.focus = f.value(1);
        else if (kind == QLatin1String("message"))
            screen.message = f.value(1).replace(QLatin1String("\\n"), QLatin1String("\n"));
        else if (kind == QLatin1String("widget")) {
            // For example, the fields widget, EDTuer, 100, 200, 80, 22, 1 describe an enabled
            // control 80 wide and 22 high at (100, 200): fields 2 to 5 are the rectangle and field
            // 6 is the state.
            screen.widgets[f.value(1)] = rect(f, 2);
            screen.enabled[f.value(1)] = f.value(6) == QLatin1String("1");
        } else if (kind == QLatin1String("text"))
            screen.texts[f.value(1)] = f.value(2);
        else if (kind == QLatin1String("button"))
            screen.buttons[f.value(1)] = rect(f, 2);
        else if (kind == QLatin1String("window"))
            screen.windows[f.value(1)] = rect(f, 2);
        else if (kind == QLatin1String("label"))
            screen.labels << f.value(1);
    }
    return screen;
}

// The tool in a folder of its own, as scripts/demo.sh lays it out: the
// program with its start file and Firebird settings, the machine and user
// hives, the suite configuration (with the password, so no login window) and
// the database.
class Clerk
{
public:
    explicit Clerk(const QString &database)
    {
        const QString root = m_dir.path();
        const QString program = root + QStringLiteral("/program/");
        QDir().mkpath(program);
        QDir().mkpath(root + QStringLiteral("/config"));
        QDir().mkpath(root + QStringLiteral("/home/tarvelo"));
        QDir().mkpath(root + QStringLiteral("/progdata"));
        QDir().mkpath(root + QStringLiteral("/runtime"));
        // XDG_RUNTIME_DIR is required to be accessible to its owner alone, and Qt complains about
        // wider permissions.
        QFile::setPermissions(root + QStringLiteral("/runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // A copy rather than the built file in place, so that the settings lie beside the program
        // and what it writes there stays in the temporary folder.
        QFile::copy(QStringLiteral(TOLVANE_PROGRAM), program + QStringLiteral("tolvane"));
        QFile::setPermissions(program + QStringLiteral("tolvane"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString base = QStringLiteral("SOFTWARE\\Tarvelo\\Tarvelo 2.0");
        write(program + QStringLiteral("Application.ini"),
              QStringLiteral(
                  "[Settings]\r\nREGISTRYBASE=%1\r\nINIFILE=Tarvelo.ini\r\nAPPLICATIONNAME=Tolvane\r\n")
                  .arg(base));
        // Both values are put in by one arg() call, so a percent sign in the folder's path can't
        // be taken for another placeholder. The ProgPath folder is the first place where journal()
        // looks afterwards.
        write(root + QStringLiteral("/machine.reg"),
              QStringLiteral("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\%1\\ProgData]\r\n"
                             "\"ApplicationPath\"=\"%2/program/\"\r\n\"DataPath\"=\"%2/data/\"\r\n"
                             "\"ProgPath\"=\"%2/progdata/\"\r\n\r\n"
                             "[HKEY_LOCAL_MACHINE\\%1\\Config\\Demo]\r\n\"IniPath\"=\"%2/config/\"\r\n")
                  .arg(base, root));
        write(root + QStringLiteral("/home/tarvelo/user.reg"),
              QStringLiteral("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Tarvelo\\Version\\2.0]\r\n"
                             "\"Land\"=\"0\"\r\n"));
        // DATENBANK points the program at the test's own database file. REGISTRY names the same
        // key as the one written to user.reg above, so the two must stay alike.
        write(root + QStringLiteral("/config/Tarvelo.ini"),
              QStringLiteral("[Einstellungen]\r\nDATENBANK=%1\r\nUSERNAME=MEISTER\r\nPASSWORT=demo\r\n"
                             "ROLLE=ROLLE_MEISTER\r\nREGISTRY=Software\\Tarvelo\\Version\\2.0\r\n")
                  .arg(database));
        // The map lies in this Clerk's own folder, so a scenario can't mistake the last state of
        // an earlier one for its own.
        m_map = root + QStringLiteral("/widgets.txt");
    }
    ~Clerk()
    {
        // A scenario that failed midway leaves the program running. It has to be gone before m_dir
        // removes the folder it works in.
        if (m_program.state() != QProcess::NotRunning) {
            m_program.kill();
            m_program.waitForFinished(3000);
        }
    }

    QString folder() const { return m_dir.path(); }
    // Reading empties the buffer, so a second call returns only what has been printed since the
    // first.
    QString output() { return QString::fromUtf8(m_program.readAllStandardOutput()); }

    // Starts the tool and waits for its window with the lists read (the
    // source number then has the focus).
    bool start()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString root = m_dir.path();
        env.insert(QStringLiteral("DISPLAY"), display->name());
        // Makes Qt talk to the X server given in DISPLAY even when the tester's own session runs
        // on something else.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("TARVELO_MACHINE_REG"), root + QStringLiteral("/machine.reg"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/home"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/runtime"));
        env.insert(QStringLiteral("TOLVANE_WIDGET_MAP"), m_map);
        // A German locale, as the scenarios compare German texts such as "Öffnen".
        env.insert(QStringLiteral("LANG"), QStringLiteral("de_AT.UTF-8"));
        m_program.setProcessEnvironment(env);
        // Error output is merged into standard output, so output() shows both in a failed test.
        m_program.setProcessChannelMode(QProcess::MergedChannels);
        m_program.start(m_dir.path() + QStringLiteral("/program/tolvane"), {});
        // Both conditions are needed, because the scenarios send keys straight away and rely on
        // the source field to receive them. The longer limit of 30 s allows for the program's
        // start and the first reading of the database.
        return waitFor([](const Screen &s) { return s.active == windowTitle && s.focus == "EDVonObj"; },
                       30000);
    }

    Screen screen() const { return readMap(m_map); }
    bool waitFor(const std::function<bool(const Screen &)> &ready, int ms = 8000) const
    {
        // The map is read again on each try, so `ready` sees a fresh snapshot every time.
        return waitUntil([&] { return ready(screen()); }, ms);
    }

    void xdo(const QStringList &arguments) const
    {
        // Returns once xdotool has ended, which means the events are sent but not that the program
        // has handled them. That is why the callers pause and the scenarios then wait for a
        // result.
        run(QStringLiteral("xdotool"), arguments, display->name());
    }
    void key(const QString &keys) const
    {
        // Blanks separate key presses: "Tab Tab Tab" becomes three arguments and three presses,
        // while "ctrl+a" stays one chord.
        xdo(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60")}
            + keys.split(u' '));
        pause(150);
    }
    void type(const QString &text) const
    {
        // The text is passed as a single argument, so blanks in it are typed and not split as in
        // key().
        xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), text});
        pause(150);
    }
    void clickAt(QPoint point) const
    {
        // Move and click go in one xdotool call, so no other helper can move the pointer in
        // between.
        xdo({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
             QStringLiteral("click"), QStringLiteral("1")});
        pause(200);
    }
    // A click into a control (left part, where a field's text is).
    bool click(const QString &name) const
    {
        // Looks once and doesn't wait, so a control that has yet to appear needs a waiting step
        // before the click. Whether the control is enabled is not checked.
        const QRect r = screen().widgets.value(name);
        if (r.isEmpty())
            return false;
        // At most 20 pixels in from the left, or the middle of a narrow control: a width of 200
        // gives 20, a width of 16 gives 8.
        clickAt(QPoint(r.left() + std::min(20, r.width() / 2), r.center().y()));
        return true;
    }
    bool clickButton(const QString &text) const
    {
        // The text must match the map's to the letter, with the mnemonic sign: "&Nein", not
        // "Nein".
        const QRect r = screen().buttons.value(text);
        if (r.isEmpty())
            return false;
        clickAt(r.center());
        return true;
    }
    // The close button in the window manager's title bar of the converter window.
    bool clickCloseButton() const
    {
        // The title is searched as an anchored pattern, so a window that merely contains it
        // doesn't match. xdotool prints one window id per line and the first is taken.
        const QString id = run(QStringLiteral("xdotool"),
                               {QStringLiteral("search"), QStringLiteral("--name"),
                                QStringLiteral("^Objekte --> Parteien$")},
                               display->name())
                               .split(u'\n')
                               .value(0)
                               .trimmed();
        // The property reads like "_NET_FRAME_EXTENTS(CARDINAL) = 1, 1, 20, 5", in the order left,
        // right, top, bottom. Without a frame there is no such list, the split doesn't give four
        // parts and the click is refused below.
        const QStringList extents =
            run(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("_NET_FRAME_EXTENTS")},
                display->name())
                .section(u'=', 1)
                .split(u',');
        const QRect inside = screen().windows.value(windowTitle);
        if (id.isEmpty() || extents.size() != 4 || inside.isEmpty())
            return false;
        // The map's rectangle is taken as the area inside the frame, so the frame is added to
        // reach the title bar. With a right edge at 900, a top at 100 and extents of 1 and 20, the
        // click lands at (891, 90): 10 pixels in from the outer edge and halfway up the title.
        const int right = extents[1].trimmed().toInt();
        const int top = extents[2].trimmed().toInt();
        // openbox puts the close button last, at the right end of the title.
        clickAt(QPoint(inside.right() + right - 10, inside.top() - top / 2));
        return true;
    }

    bool ended(int ms = 10000)
    {
        // waitForFinished returns false for a process that has already ended, hence the look at
        // the state first. With `ms` at 0 this is a mere query.
        return m_program.state() == QProcess::NotRunning || m_program.waitForFinished(ms);
    }
    int exitCode() const { return m_program.exitCode(); }
    // Only for a running program: processId() is 0 afterwards, and kill takes 0 as the caller's
    // own process group.
    void signal(int number) const { ::kill(static_cast<pid_t>(m_program.processId()), number); }
    QString journal() const
    {
        // The data folder is tried before the program's own, and the first file that opens is
        // used. No journal and an empty one give the same result, and a scenario with an empty
        // `journal` accepts both.
        for (const QString &folder : {QStringLiteral("/progdata/DATA/"), QStringLiteral("/program/")}) {
            QFile file(m_dir.path() + folder + QStringLiteral("Umwandlungsjournal.csv"));
            if (file.open(QIODevice::ReadOnly))
                return QString::fromLatin1(file.readAll());
        }
        return {};
    }

private:
    static void write(const QString &path, const QString &text)
    {
        // Opened without the text flag, so the \r\n in the strings above reach the file unchanged.
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(text.toLatin1());
    }

    // Declared before m_program and so destroyed after it: the folder is removed only when the
    // process object is gone.
    QTemporaryDir m_dir;
    QString m_map;
    QProcess m_program;
};

// A picture of the whole screen in build/clerk-screenshots/<name>.png.
void screenshot(const QString &name)
{
    // The macro is a string literal that the compiler joins with the folder name. A picture with
    // the same name from an earlier run is replaced.
    const QString folder = QStringLiteral(TOLVANE_BINARY_DIR "/clerk-screenshots");
    QDir().mkpath(folder);
    const QString file = folder + u'/' + name + QStringLiteral(".png");
    // Naming the root window makes import take the whole screen at once instead of waiting for a
    // mouse selection.
    run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), file}, display->name());
    std::cerr << "screen: " << file.toStdString() << "\n";
}

// One thing the clerk does or looks at; it fails the scenario with its text.
struct Step
{
    // Steps are built as data long before they run, so the functions below capture their arguments
    // by value. A false result stops the scenario, and `what` then says where.
    QString what;
    std::function<bool(Clerk &)> run;
};

Step type(const QString &text)
{
    // Typing succeeds in any case, as do key presses and signals. Whether it had the wanted effect
    // is for a later step to find out.
    return {QStringLiteral("type ") + text, [text](Clerk &c) {
                c.type(text);
                return true;
            }};
}
Step key(const QString &keys)
{
    return {QStringLiteral("key ") + keys, [keys](Clerk &c) {
                c.key(keys);
                return true;
            }};
}
Step click(const QString &name)
{
    return {QStringLiteral("click ") + name, [name](Clerk &c) { return c.click(name); }};
}
Step closeButton()
{
    return {QStringLiteral("click the title bar's close button"),
            [](Clerk &c) { return c.clickCloseButton(); }};
}
Step focusIs(const QString &name)
{
    // Polled for up to 3 s, since the map follows a key press with some delay.
    return {QStringLiteral("the focus is on ") + name,
            [name](Clerk &c) { return c.waitFor([&](const Screen &s) { return s.focus == name; }, 3000); }};
}
Step textIs(const QString &name, const QString &text)
{
    return {QStringLiteral("%1 shows \"%2\"").arg(name, text), [name, text](Clerk &c) {
                // A control missing from the map reads as an empty text, so expecting "" would
                // also hold for a misspelt name.
                return c.waitFor([&](const Screen &s) { return s.texts.value(name) == text; }, 3000);
            }};
}
Step enabled(const QString &name, bool on)
{
    return {QStringLiteral("%1 %2").arg(name, on ? "enabled" : "disabled"), [name, on](Clerk &c) {
                // The fallback is the opposite of what is wanted, so a control missing from the
                // map never passes, whether it should be enabled or disabled.
                return c.waitFor([&](const Screen &s) { return s.enabled.value(name, !on) == on; }, 5000);
            }};
}
// An open message box says `text` and offers `buttons` (empty: any).
Step message(const QString &text, const QStringList &buttons = {})
{
    return {QStringLiteral("message \"%1\" with %2").arg(text, buttons.join(u'/')),
            [text, buttons](Clerk &c) {
                return c.waitFor(
                    [&](const Screen &s) {
                        // Both lists are sorted, so the order of the buttons plays no part, but
                        // the set must be exactly the same. The mnemonic signs count here, unlike
                        // in dialogSays().
                        QStringList shown = s.buttons.keys();
                        std::sort(shown.begin(), shown.end());
                        QStringList wanted = buttons;
                        std::sort(wanted.begin(), wanted.end());
                        return s.message == text && (buttons.isEmpty() || shown == wanted);
                    },
                    5000);
            }};
}
Step noMessage()
{
    return {QStringLiteral("no message box"), [](Clerk &c) {
                // That nothing appears can't be waited for, so the program gets 400 ms to open a
                // box before the one look at the map.
                pause(400);
                return c.screen().message.isEmpty();
            }};
}
// With CLERK_SCREENSHOTS set, a picture of the screen as it is now.
Step picture(const QString &name)
{
    return {QStringLiteral("picture ") + name, [name](Clerk &) {
                // Never fails the scenario. Without the variable the step does nothing and costs
                // no time.
                if (qEnvironmentVariableIsSet("CLERK_SCREENSHOTS")) {
                    pause(300);
                    screenshot(name);
                }
                return true;
            }};
}
Step wait(int ms)
{
    return {QStringLiteral("wait %1 ms").arg(ms), [ms](Clerk &) {
                pause(ms);
                return true;
            }};
}
// An open dialog titled `title` shows these texts on its buttons and labels
// (mnemonics left out).
Step dialogSays(const QString &title, const QStringList &texts)
{
    return {QStringLiteral("dialog \"%1\" says %2").arg(title, texts.join(u'/')), [title, texts](Clerk &c) {
                return c.waitFor(
                    [&](const Screen &s) {
                        if (s.active != title)
                            return false;
                        // Labels and buttons are put in one list, so a scenario needn't know which
                        // of the two carries a text. More texts than the expected ones are
                        // allowed.
                        QStringList shown = s.labels + s.buttons.keys();
                        // Turns "&Ja" into "Ja", so the expected texts must be given without the
                        // sign.
                        shown.replaceInStrings(QStringLiteral("&"), QString());
                        for (const QString &text : texts)
                            if (!shown.contains(text))
                                return false;
                        return true;
                    },
                    5000);
            }};
}
Step answer(const QString &button)
{
    // Clicks at once without waiting for the box, so a message() step belongs before it.
    return {QStringLiteral("answer ") + button, [button](Clerk &c) { return c.clickButton(button); }};
}
Step ends()
{
    // The exit code must be 0 as well. The SIGTERM scenario uses this step too, so there the
    // program has to shut down in order, while the SIGKILL scenario has a step of its own that
    // only awaits the end.
    return {QStringLiteral("the program ends"), [](Clerk &c) { return c.ended(10000) && c.exitCode() == 0; }};
}
Step signal(int number)
{
    return {QStringLiteral("signal %1").arg(number), [number](Clerk &c) {
                c.signal(number);
                return true;
            }};
}
Step stays()
{
    return {QStringLiteral("the window stays"), [](Clerk &c) {
                // Gives the program 600 ms to close wrongly, then requires both a living process
                // and its window in the map.
                pause(600);
                return !c.ended(0) && c.screen().windows.contains(windowTitle);
            }};
}
Step onScreen()
{
    return {QStringLiteral("the window with its frame lies on the 1280x1024 screen"), [](Clerk &c) {
                const QRect inside = c.screen().windows.value(windowTitle);
                // The map gives the area inside the frame, so 15 pixels are kept free above for
                // the title bar and 2 below for the border. The limits repeat the screen size
                // given to Xvfb and must change with it.
                return !inside.isEmpty() && inside.top() >= 15 && inside.left() >= 0
                       && inside.bottom() < 1024 - 2 && inside.right() < 1280;
            }};
}

// Source, target and door typed in the fields by keyboard alone.
QList<Step> entry(const QString &source, const QString &target, const QString &door)
{
    // The three Tabs lead from the target over EDStiege and EDGeschoss to the door, the order that
    // TabOrderAndFocusFromClicks checks. Select-all before the door makes the typed number replace
    // what the field already holds.
    return {focusIs("EDVonObj"),     type(source),  key("Tab"),
            focusIs("EDZielObjekt"), type(target),  key("Tab Tab Tab"),
            focusIs("EDTuer"),       key("ctrl+a"), type(door)};
}
QList<Step> convert(const QString &source, const QString &target, const QString &door)
{
    // Return in the door field starts the conversion, and TBSave becoming enabled shows that it is
    // done but not yet saved. Scenarios that go on from here therefore begin with work pending.
    return entry(source, target, door) + QList<Step>{key("Return"), enabled("TBSave", true)};
}

struct Scenario
{
    // Becomes part of the test's name and the file name of its failure picture, so it must be
    // unique and made of letters, digits and underscores only.
    const char *name;
    QList<Step> steps;
    // What the database holds after the program has ended: statement, value.
    QList<QPair<QString, QString>> database;
    // A line the journal must hold ("" for an empty journal).
    QString journal;
};

// The objects and the parties (object/door) the database holds, in order.
const QString objects = QStringLiteral("SELECT CAST(LIST(TRIM(NUMMER), ',') AS VARCHAR(200)) "
                                       "FROM (SELECT NUMMER FROM Objekt ORDER BY 1)");
// Gives one line such as "S07/9,T01/1". LIST returns a blob, which the cast turns into plain text
// of at most 200 characters, and the sorted inner query gives the order the expected values are
// written in.
const QString parties =
    QStringLiteral("SELECT CAST(LIST(TRIM(OBJEKT) || '/' || TRIM(WGSNR), ',') AS VARCHAR(200)) "
                   "FROM (SELECT OBJEKT, WGSNR FROM PARTEI ORDER BY 1, 2)");

// Compared letter by letter with the message box, including the blank before the question mark.
const QString savePrompt = QStringLiteral("Änderungen speichern ?");
// The mnemonic signs stay in because message() compares the raw texts. They are also why the keys
// j and n answer the prompt in the scenarios.
const QStringList yesNoCancel{QStringLiteral("&Ja"), QStringLiteral("&Nein"), QStringLiteral("Abbrechen")};

QList<Scenario> scenarios()
{
    // Unless a conversion is saved, the objects stay "S07,T01,X11" and the parties "T01/1". Saving
    // x11 to s07 with door 9 removes X11 and adds "S07/9", so these two values tell a commit from
    // a rollback. Codes are typed in small letters and expected back in capitals.
    return {
        {"KeyboardAlone",
         convert("x11", "s07", "9")
             + QList<Step>{picture("converted"), key("F2"), enabled("TBSave", false), onScreen(),
                           closeButton(), ends()},
         {{objects, "S07,T01"}, {parties, "S07/9,T01/1"}},
         "X11"},
        {"TabOrderAndFocusFromClicks",
         QList<Step>{focusIs("EDVonObj")} +
             [] {
                 // Goes round the whole circle with 12 Tabs, ending on the field where it began.
                 // The focus is checked after each one, so a failure names the first control out
                 // of order.
                 QList<Step> steps;
                 for (const char *next :
                      {"EDZielObjekt", "EDStiege", "EDGeschoss", "EDTuer", "BtnOk", "EDName", "EDName2",
                       "EDLfdNr", "DBGrid1", "DBGrid2", "DBGrid3", "EDVonObj"})
                     steps << key("Tab") << focusIs(QLatin1String(next));
                 return steps;
             }()
             + QList<Step>{click("EDName2"), focusIs("EDName2"), type("P"), key("odiaeresis"),
                           textIs("EDName2", "Pö"), textIs("EDVonObj", "S07"), click("EDZielObjekt"),
                           focusIs("EDZielObjekt"), click("EDTuer"), focusIs("EDTuer"), closeButton(),
                           ends()},
         {{objects, "S07,T01,X11"}},
         ""},
        {"OkRefusesASourceFoundNowhere",
         entry("t01", "s07", "9")
             + QList<Step>{key("shift+Tab shift+Tab shift+Tab shift+Tab"), focusIs("EDVonObj"), key("ctrl+a"),
                           type("A9999999"), click("BtnOk"),
                           message("Quellobjekt nicht gefunden!", {QStringLiteral("OK")}), picture("refused"),
                           key("Return"), enabled("TBSave", false), closeButton(), ends()},
         {{objects, "S07,T01,X11"}, {parties, "T01/1"}},
         ""},
        {"F4MovesTheSourceFieldsAndOkConvertsWhatTheyShow",
         QList<Step>{type("t01"), key("F4"), textIs("EDVonObj", "X11"), textIs("EDName", "Gruber")}
             + QList<Step>{key("Tab"), type("s07"), key("Tab Tab Tab"), key("ctrl+a"), type("9"),
                           click("BtnOk"), enabled("TBSave", true), key("F2"), enabled("TBSave", false),
                           closeButton(), ends()},
         {{objects, "S07,T01"}, {parties, "S07/9,T01/1"}},
         "X11"},
        {"DeleteInTheDropDownDeletesNothing",
         QList<Step>{key("Down"), wait(400), picture("drop-down"), key("Delete"), noMessage(), key("Escape"),
                     closeButton(), ends()},
         {{objects, "S07,T01,X11"}},
         ""},
        {"CtrlZInTheDoorUndoesTheTypingNotTheConversion",
         convert("x11", "s07", "9")
             + QList<Step>{key("Tab Tab Tab Tab"), focusIs("EDTuer"), key("ctrl+a"), type("1234567890ABC"),
                           textIs("EDTuer", "1234567890"), key("ctrl+z"), enabled("TBSave", true),
                           enabled("TBUndo", true), click("DBGrid1"), key("ctrl+z"), enabled("TBUndo", false),
                           enabled("TBSave", false), closeButton(), ends()},
         {{objects, "S07,T01,X11"}, {parties, "T01/1"}},
         ""},
        {"ClosePromptYes",
         convert("x11", "s07", "9")
             + QList<Step>{closeButton(), message(savePrompt, yesNoCancel), picture("save-prompt"), key("j"),
                           ends()},
         {{objects, "S07,T01"}, {parties, "S07/9,T01/1"}},
         "X11"},
        {"ClosePromptNo",
         convert("x11", "s07", "9")
             + QList<Step>{click("TBClose"), message(savePrompt, yesNoCancel), answer("&Nein"), ends()},
         {{objects, "S07,T01,X11"}, {parties, "T01/1"}},
         ""},
        {"ClosePromptCancelKeepsTheWindow",
         convert("x11", "s07", "9")
             + QList<Step>{closeButton(), message(savePrompt, yesNoCancel), answer("Abbrechen"), stays(),
                           enabled("TBSave", true), closeButton(), message(savePrompt, yesNoCancel), key("n"),
                           ends()},
         {{objects, "S07,T01,X11"}, {parties, "T01/1"}},
         ""},
        {"GermanFileDialog",
         QList<Step>{click("TBList"),
                     dialogSays(QStringLiteral("Liste umwandeln"),
                                {QStringLiteral("Suchen in:"), QStringLiteral("Dateiname:"),
                                 QStringLiteral("Öffnen"), QStringLiteral("Abbrechen")}),
                     picture("file-dialog"), key("Escape"), focusIs("EDVonObj"), closeButton(), ends()},
         {{objects, "S07,T01,X11"}},
         ""},
        {"SigtermWithPendingWorkCommitsNothing",
         convert("x11", "s07", "9") + QList<Step>{signal(SIGTERM), ends()},
         {{objects, "S07,T01,X11"}, {parties, "T01/1"}},
         ""},
        {"KillWithPendingWorkCommitsNothing",
         convert("x11", "s07", "9")
             + QList<Step>{signal(SIGKILL),
                           {QStringLiteral("killed"), [](Clerk &c) { return c.ended(10000); }}},
         {{objects, "S07,T01,X11"}, {parties, "T01/1"}},
         ""},
    };
}

class ClerkTest : public ::testing::TestWithParam<int>
{
public:
    // Server and manager are started once and shared by all scenarios, while each scenario has a
    // database and a Clerk of its own.
    static void SetUpTestSuite()
    {
        // Comes before the first TestDatabase is made.
        TestDatabase::useProjectFirebirdConfig();
        display = new Display;
    }
    static void TearDownTestSuite()
    {
        delete display;
        display = nullptr;
    }
};

TEST_P(ClerkTest, Scenario)
{
    ASSERT_TRUE(display->error().isEmpty()) << display->error().toStdString();
    // The parameter is an index into the list, which is built anew on each call, so the scenario
    // is kept as a copy.
    const Scenario scenario = scenarios().at(GetParam());
    auto database = std::make_unique<TestDatabase>();
    database->sql().execute(fixtureRows());
    // The test gives up its connection before the program starts and doesn't use sql() again until
    // the program has ended.
    database->closeSql();
    // Declared after the database and so destroyed before it: a program still running after a
    // failed step is killed while its database still exists.
    Clerk clerk(database->path());
    const bool started = clerk.start();
    // The picture has to be taken before the assertion, which leaves the test on failure.
    if (!started)
        screenshot(QLatin1String(scenario.name));
    ASSERT_TRUE(started) << clerk.output().toStdString();
    for (const Step &step : scenario.steps) {
        if (!step.run(clerk)) {
            // Taken first, while the screen still shows the state that made the step fail. The map
            // is then read again, so the values reported may be slightly newer than those the step
            // saw.
            screenshot(QLatin1String(scenario.name));
            const Screen now = clerk.screen();
            FAIL() << "step failed: " << step.what.toStdString()
                   << "\nactive window: " << now.active.toStdString()
                   << ", focus: " << now.focus.toStdString() << ", message: " << now.message.toStdString()
                   << ", ended: " << clerk.ended(0) << ", exit code: " << clerk.exitCode()
                   << "\nprogram's output:\n"
                   << clerk.output().toStdString();
        }
    }
    // Holds for a scenario without a closing step as well. The database and the journal are read
    // only after this point, so work the program never committed can't appear in the results.
    ASSERT_TRUE(clerk.ended(10000));
    // These are expectations rather than assertions, so a wrong value doesn't hide the other
    // queries or the journal.
    for (const auto &[select, value] : scenario.database)
        EXPECT_EQ(database->sql().value(select).toStdString(), value.toStdString()) << select.toStdString();
    const QString journal = clerk.journal();
    // The empty case needs its own branch, because any text contains the empty string and the
    // check below would pass whatever the journal held.
    if (scenario.journal.isEmpty())
        EXPECT_TRUE(journal.isEmpty()) << journal.toStdString();
    else
        EXPECT_TRUE(journal.contains(scenario.journal)) << journal.toStdString();
}

// The range follows the length of the list, so a scenario added there runs without a change here.
INSTANTIATE_TEST_SUITE_P(Clerk, ClerkTest, ::testing::Range(0, static_cast<int>(scenarios().size())),
                         [](const ::testing::TestParamInfo<int> &info) {
                             // Names each test after its scenario instead of its index, so one can
                             // be picked with a filter even after the list is reordered.
                             return std::string(scenarios().at(info.param).name);
                         });

} // namespace
