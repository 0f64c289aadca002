// LFolionix with a script, for the crash tests (CrashRecoveryTest.cpp): the program's own
// start-up (application object, style, localizer, main window with its controllers,
// journal and recovery offer), its questions answered here, and the user's actions
// triggered through the window's actions. Every change of the page list is printed as
// one line with the list's state, so the test that kills this process knows every state
// the list went through.
//
//   folionix_crash_driver work FILE... --save OUT.pdf [--halt NAME]
//       loads the files, turns three pages, moves two, deletes four, saves; at the named
//       moment it stops and waits to be killed ("loading" after the 12th page,
//       "loaded", "rotated", "moved", "deleted", "saving" half-way through the save,
//       "saved"); without one it closes the window at the end as a user would.
//   folionix_crash_driver recover ANSWER
//       starts, answers the recovery question with button ANSWER (0 "Wiederherstellen",
//       1 "Verwerfen", 2 "Später"), prints the list once the restore is complete, and
//       closes the window (answering "Beenden").
//
// Output lines: "state N DIGEST" (N: the journal's change number), "written N", "halt
// NAME", "question TEXT", "status TEXT", "restored DIGEST", "offered N", "done".

#include "common/TestEnvironment.h"
#include "common/UiServices.h"
#include "gui/JobGuard.h"
#include "pages/PageJournal.h"
#include "pages/PageList.h"
#include "pages/PagesController.h"
#include "pages/RecoveryController.h"
#include "pages/ThumbnailView.h"
#include "shell/FolionixApplication.h"
#include "shell/StartUp.h"
#include "shell/TMainFm.h"

#include <QAction>
#include <QCryptographicHash>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QTimer>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

void say(const QString& line) {
    std::fputs(qPrintable(line + u'\n'), stdout);
    std::fflush(stdout);
}

/// One page as the tests compare it: label, file, record, saved mark and pixels.
QString digestOf(const pages::Page& page) {
    const QImage image = page.image();
    QCryptographicHash hash(QCryptographicHash::Md5);
    // The pixels only: row padding and the unused bits of a bilevel row's last byte are
    // whatever the decoder left there.
    const qsizetype bits = qsizetype(image.width()) * image.depth();
    for (int y = 0; y < image.height(); ++y) {
        QByteArray row(reinterpret_cast<const char*>(image.constScanLine(y)), (bits + 7) / 8);
        if (bits % 8 != 0) {
            row.back() = static_cast<char>(row.back() & (0xFF << (8 - bits % 8)));
        }
        hash.addData(row);
    }
    for (QRgb c : image.colorTable()) {
        hash.addData(QByteArray::number(c));
    }
    const pages::TIOParams& p = page.params();
    return QStringLiteral("%1|%2|%3x%4|f%5|%6/%7|b%8|%9|%10")
        .arg(page.label(), QFileInfo(page.sourcePath()).fileName())
        .arg(image.width())
        .arg(image.height())
        .arg(int(image.format()))
        .arg(p.DpiX)
        .arg(p.DpiY)
        .arg(p.BitsPerSample)
        .arg(page.isSaved() ? QStringLiteral("saved") : QStringLiteral("new"),
             QString::fromLatin1(hash.result().toHex().left(12)));
}

QString digestOf(const pages::PageList& list) {
    QStringList pages;
    for (const pages::PageRef& page : list.pages()) {
        pages << digestOf(*page);
    }
    return pages.join(u';');
}

/// Answers as told and says what it was asked.
class ScriptedUi : public common::RecordingUiServices {
public:
    std::function<void(const QString&)> onStatus;
    int askChoice(const QString& text, const QStringList& buttons) override {
        say(QStringLiteral("question ") + text);
        return RecordingUiServices::askChoice(text, buttons);
    }
    void showStatus(const QString& text) override {
        say(QStringLiteral("status ") + text);
        RecordingUiServices::showStatus(text);
        if (onStatus) {
            onStatus(text);
        }
    }
};

class Script : public QObject {
public:
    Script(shell::TMainFm& window, ScriptedUi& ui, QStringList args) : m_window(window), m_ui(ui) {
        m_role = args.value(1);
        for (int i = 2; i < args.size(); ++i) {
            if (args[i] == QLatin1String("--halt")) {
                m_halt = args.value(++i);
            } else if (args[i] == QLatin1String("--save")) {
                m_save = args.value(++i);
            } else {
                m_files << args[i];
            }
        }
        if (m_role == QLatin1String("recover")) {
            m_ui.choices = {m_files.value(0).toInt(), 0};
        }
        m_ui.answer = true; // "Möchten Sie ... wirklich löschen?": Ja
        m_ui.openFiles = m_files;
        m_ui.saveFile = m_save;
        m_ui.onStatus = [this](const QString& text) {
            if (text.contains(QLatin1String(" %")) && !text.contains(QLatin1String(": 0 %"))) {
                haltAt(QStringLiteral("saving"));
            }
        };
        pages::PageList& list = *m_window.Pages;
        // After the journal's own connections, so its change number counts this change.
        connect(&list, &QAbstractItemModel::rowsInserted, this, [this, &list] {
            printState();
            if (list.count() == 12) {
                haltAt(QStringLiteral("loading"));
            }
        });
        connect(&list, &QAbstractItemModel::rowsRemoved, this, &Script::printState);
        connect(&list, &QAbstractItemModel::modelReset, this, &Script::printState);
        connect(&list, &QAbstractItemModel::layoutChanged, this, &Script::printState);
        connect(&list, &QAbstractItemModel::dataChanged, this, &Script::printState);
        auto* written = new QTimer(this);
        connect(written, &QTimer::timeout, this, &Script::printWritten);
        written->start(2);
    }

    void run() {
        say(QStringLiteral("offered %1").arg(m_ui.choiceQuestions.size()));
        if (m_role == QLatin1String("recover")) {
            recover();
        } else {
            work();
        }
    }

private:
    void printState() {
        say(QStringLiteral("state %1 %2")
                .arg(m_window.Journal().changes())
                .arg(digestOf(*m_window.Pages)));
        printWritten();
    }

    void printWritten() {
        const quint64 written = m_window.Journal().writtenChanges();
        if (written != m_written) {
            m_written = written;
            say(QStringLiteral("written %1").arg(written));
        }
    }

    /// Stops at the moment the test named and waits to be killed.
    void haltAt(const QString& name) {
        if (name != m_halt) {
            return;
        }
        printWritten();
        say(QStringLiteral("halt ") + name);
        std::string line;
        std::getline(std::cin, line); // the test kills this process now
    }

    void trigger(QAction* action) {
        m_window.UpdateActions();
        if (!action->isEnabled()) {
            say(QStringLiteral("error %1 is off").arg(action->objectName()));
        }
        action->trigger();
    }

    void work() {
        pages::PageList& list = *m_window.Pages;
        trigger(m_window.acImageLoad);
        testing_env::waitFor([&] { return !m_window.PagesCtl().isLoading(); }, 60000);
        haltAt(QStringLiteral("loaded"));

        list.selectRows({2, 9, 20});
        trigger(m_window.acRotateLeft);
        haltAt(QStringLiteral("rotated"));

        dragToFront({4, 5});
        haltAt(QStringLiteral("moved"));

        list.selectRows({1, 7, 11, 15});
        trigger(m_window.acDelete);
        haltAt(QStringLiteral("deleted"));

        trigger(m_window.acSaveTo);
        haltAt(QStringLiteral("saved"));
        say(QStringLiteral("done"));
        m_window.Journal().waitWritten(20000);
        printWritten();
        m_window.close(); // answers "Beenden" if asked
        if (m_window.isVisible()) {
            say(QStringLiteral("close refused"));
        }
        // The page list's end is what this driver is about: the process ends with the
        // window, whatever other top-level window of the program may still be open.
        QCoreApplication::quit();
    }

    /// Drags the pages at `rows` in front of the first page, by the view's own drop.
    void dragToFront(const QList<int>& rows) {
        auto* view = static_cast<pages::ThumbnailView*>(m_window.ImageEnMView);
        m_window.Pages->selectRows(rows);
        m_window.UpdateActions();
        const QRect first = view->visualRect(m_window.Pages->index(0));
        const QPoint at(first.left() + 2, first.center().y());
        QMimeData* mime = view->dragData();
        QDropEvent drop(at, Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view->viewport(), &drop);
        delete mime;
    }

    void recover() {
        if (m_window.RecoveryCtl().pendingRestores() == 0) {
            finish();
            return;
        }
        connect(&m_window.RecoveryCtl(), &pages::RecoveryController::restoreCompleted, this,
                [this] {
                    if (m_window.RecoveryCtl().pendingRestores() == 0) {
                        finish();
                    }
                });
    }

    void finish() {
        m_window.Journal().waitWritten(20000);
        say(QStringLiteral("restored ") + digestOf(*m_window.Pages));
        say(QStringLiteral("done"));
        m_window.close();
    }

    shell::TMainFm& m_window;
    ScriptedUi& m_ui;
    QString m_role;
    QString m_halt;
    QString m_save;
    QStringList m_files;
    quint64 m_written = ~quint64(0);
};

} // namespace

int main(int argc, char* argv[]) {
    shell::FolionixApplication app(argc, argv);
    shell::PrepareApplication();
    const auto window = shell::CreateMainWindow();
    ScriptedUi ui;
    window->SetUiServices(&ui);
    Script script(*window, ui, app.arguments());
    window->show(); // the recovery offer is queued now; the script runs after it
    QTimer::singleShot(0, &script, &Script::run);
    return app.exec();
}
