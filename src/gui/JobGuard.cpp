/*
 * Keeps a list of the window's running jobs, answers requests against them, and defers held work
 * to the event loop. A job enters through tryBegin or beginStep and leaves when its handle is
 * destroyed. When the last job leaves, remove schedules settle through a zero-delay timer, so it
 * runs after the caller's stack has unwound. settle then handles, in order, a pending close, a
 * held scan request and the waiting actions, and stops as soon as a job or a modal dialog appears.
 * Modal dialogs count through the ModalScope depth or Qt's active modal widget. A foreign modal
 * widget is watched with an event filter so that its hiding or closing triggers settle again.
 */
#include "gui/JobGuard.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace gui {

namespace {

/// How strongly a verdict holds when several jobs run: a refusal by one job wins.
int weight(Verdict v) {
    // The loop in verdict(Request) keeps the heaviest verdict across jobs. Example: a ScanRequest
    // while Load and Scan run gets Queued (1) from Load and Refused (2) from Scan, so the answer
    // is Refused.
    switch (v) {
    case Verdict::Allowed:
        return 0;
    case Verdict::Queued:
        return 1;
    case Verdict::Refused:
        return 2;
    }
    // A value outside the enumerators weighs as a refusal.
    return 2;
}

// Twain counts as a scan, so a scan request during a TWAIN scan is consumed as well.
bool isScanKind(JobKind kind) {
    return kind == JobKind::Scan || kind == JobKind::Twain;
}

} // namespace

JobGuard::Job::Job(JobGuard* guard, JobKind kind, std::function<void()> cancel)
    : m_guard(guard), m_kind(kind), m_cancel(std::move(cancel)) {}

JobGuard::Job::~Job() {
    // The QPointer is null once the guard is destroyed, so a handle that outlives the guard ends
    // without touching it.
    if (m_guard) {
        m_guard->remove(this);
    }
}

JobGuard::ModalScope::ModalScope(JobGuard& guard) : m_guard(&guard) {
    ++guard.m_modalDepth;
}

JobGuard::ModalScope::~ModalScope() {
    if (m_guard) {
        m_guard->modalEnded();
    }
}

JobGuard::JobGuard(QObject* parent) : QObject(parent) {}

JobGuard::~JobGuard() = default;

JobGuard::JobHandle JobGuard::tryBegin(JobKind kind, std::function<void()> cancel) {
    // beginStep skips this check; it is the way to add a step while the step's own job still runs.
    if (!m_jobs.empty() || m_closePending) {
        return nullptr;
    }
    return add(kind, std::move(cancel));
}

JobGuard::JobHandle JobGuard::beginStep(JobKind kind, std::function<void()> cancel) {
    return add(kind, std::move(cancel));
}

JobGuard::JobHandle JobGuard::add(JobKind kind, std::function<void()> cancel) {
    JobHandle job(new Job(this, kind, std::move(cancel)));
    // The guard keeps only the raw pointer; the returned handle owns the Job, and its destructor
    // calls remove.
    m_jobs.push_back(job.get());
    // Signalled only on the change from zero jobs to one.
    if (m_jobs.size() == 1) {
        emit busyChanged(true);
    }
    emit jobsChanged();
    return job;
}

void JobGuard::remove(Job* job) {
    const auto it = std::find(m_jobs.begin(), m_jobs.end(), job);
    // A job that is not listed is ignored, so it is never removed twice.
    if (it == m_jobs.end()) {
        return;
    }
    m_jobs.erase(it);
    emit jobsChanged();
    if (m_jobs.empty()) {
        emit busyChanged(false);
        // A pending close, a held scan or waiting work may now proceed; they run from the event
        // loop, not inside the handle's destructor.
        scheduleSettle();
    }
}

void JobGuard::showReadyIfIdle() {
    if (m_jobs.empty()) {
        emit busyChanged(false);
    }
}

bool JobGuard::isRunning(JobKind kind) const {
    return std::any_of(m_jobs.begin(), m_jobs.end(),
                       [kind](const Job* job) { return job->kind() == kind; });
}

QList<JobKind> JobGuard::running() const {
    QList<JobKind> kinds;
    for (const Job* job : m_jobs) {
        kinds << job->kind();
    }
    return kinds;
}

bool JobGuard::modalOpen() const {
    // Our own scopes count, and so does any application-modal window Qt reports, such as a driver
    // dialog.
    return m_modalDepth > 0 || QApplication::activeModalWidget() != nullptr;
}

Verdict JobGuard::verdict(JobKind running, Request request) {
    // This is the table for one job: Preview is always allowed, a scan request is refused under a
    // scan and held under anything else, a close is held, and every other request is refused.
    switch (request) {
    case Request::Preview:
        return Verdict::Allowed;
    case Request::ScanRequest:
        // A second scan must not start under a running one: that request is consumed.
        return isScanKind(running) ? Verdict::Refused : Verdict::Queued;
    case Request::Close:
        return Verdict::Queued;
    case Request::ScanStart:
    case Request::ImageLoad:
    case Request::Save:
    case Request::Print:
    case Request::Rotate:
    case Request::Delete:
    case Request::Clear:
    case Request::EditImage:
    case Request::PutBack:
    case Request::Drag:
    case Request::Undo:
        return Verdict::Refused;
    }
    return Verdict::Refused;
}

Verdict JobGuard::verdict(Request request) const {
    if (m_jobs.empty()) {
        // Even with no job running, an external scan request waits while a dialog is open. During
        // a pending close, only Preview and Close pass.
        if (request == Request::ScanRequest && modalOpen()) {
            return Verdict::Queued;
        }
        if (m_closePending && request != Request::Preview && request != Request::Close) {
            return Verdict::Refused;
        }
        return Verdict::Allowed;
    }
    Verdict answer = Verdict::Allowed;
    for (const Job* job : m_jobs) {
        const Verdict v = verdict(job->kind(), request);
        if (weight(v) > weight(answer)) {
            answer = v;
        }
    }
    return answer;
}

void JobGuard::setScanRequestHandler(std::function<bool()> ruleAllows,
                                     std::function<void()> start) {
    m_scanRuleAllows = std::move(ruleAllows);
    m_startScan = std::move(start);
}

Verdict JobGuard::scanRequest() {
    const Verdict v = verdict(Request::ScanRequest);
    // The window's rule is checked before the request is held; a missing handler counts as no. A
    // held request is checked against the rule again in settle.
    if (v == Verdict::Refused || m_closePending || !m_scanRuleAllows || !m_scanRuleAllows()) {
        return Verdict::Refused;
    }
    if (v == Verdict::Queued) {
        // The flag is already true for a second request, so two held requests start only one scan.
        m_scanHeld = true; // a second request collapses into this one
        watchForeignModal();
        return Verdict::Queued;
    }
    if (m_startScan) {
        m_startScan();
    }
    return Verdict::Allowed;
}

void JobGuard::runWhenSettled(QObject* context, std::function<void()> action) {
    // The context is stored as a QPointer; settle skips the action once the context is gone. Even
    // when nothing runs, the action runs later from the event loop, not inside this call.
    m_waiting.push_back({context, std::move(action)});
    scheduleSettle();
}

JobGuard::CloseAnswer JobGuard::requestClose() {
    // With no job running, the default answer is returned: Allowed with an empty notice.
    if (m_jobs.empty()) {
        return {};
    }
    // This is set before cancelling, so tryBegin refuses new jobs and settle emits closeReady once
    // the last job has ended.
    m_closePending = true;
    QStringList notices;
    // Cancelling may end a job at once; work on a copy.
    const std::vector<Job*> jobs = m_jobs;
    for (Job* job : jobs) {
        const bool cancels = static_cast<bool>(job->m_cancel);
        notices << closeNotice(job->kind(), cancels);
        if (cancels) {
            job->m_cancel();
        }
    }
    // Jobs that produce identical text appear once. Example: a cancelled Scan and a cancelled
    // Twain both give "Der Scan wird abgebrochen. …", which is joined only once.
    notices.removeDuplicates();
    return {Verdict::Queued, notices.join(QLatin1Char(' '))};
}

QString JobGuard::closeNotice(JobKind kind, bool cancelled) {
    QString what;
    switch (kind) {
    case JobKind::Load:
        what = cancelled ? tr("Das Laden der Dateien wird abgebrochen.")
                         : tr("Bitte warten: die Dateien werden geladen.");
        break;
    case JobKind::Scan:
    case JobKind::Twain:
        what = cancelled ? tr("Der Scan wird abgebrochen.") : tr("Bitte warten: der Scan läuft.");
        break;
    case JobKind::Save:
        what = tr("Bitte warten: das PDF wird gespeichert.");
        break;
    case JobKind::OcrHandoff:
        what = tr("Bitte warten: das durchsuchbare PDF wird erstellt.");
        break;
    case JobKind::BlankPages:
        what = cancelled ? tr("Das Entfernen der Leerseiten wird abgebrochen.")
                         : tr("Bitte warten: die Leerseiten werden entfernt.");
        break;
    case JobKind::Rotation:
        what = tr("Bitte warten: die Seiten werden gedreht.");
        break;
    case JobKind::Print:
        what = tr("Bitte warten: es wird gedruckt.");
        break;
    case JobKind::PdfImport:
        what = cancelled ? tr("Das Lesen der PDF-Dateien wird abgebrochen.")
                         : tr("Bitte warten: die PDF-Dateien werden gelesen.");
        break;
    case JobKind::Edit:
        what = cancelled ? tr("Der laufende Vorgang wird abgebrochen.")
                         : tr("Bitte warten: ein Vorgang läuft noch.");
        break;
    }
    return what + QLatin1Char(' ') + tr("Folionix wird danach beendet.");
}

void JobGuard::modalEnded() {
    // Keeps the depth from going below zero.
    if (m_modalDepth > 0) {
        --m_modalDepth;
    }
    if (m_modalDepth == 0) {
        scheduleSettle();
    }
}

void JobGuard::watchForeignModal() {
    // A modal window that is not one of our scopes (a dialog of Qt or of a driver): its
    // closing is when a held request is decided.
    QWidget* modal = QApplication::activeModalWidget();
    // Only one foreign modal is watched at a time; watching a new one removes the filter from the
    // old one.
    if (modal && modal != m_watchedModal) {
        if (m_watchedModal) {
            m_watchedModal->removeEventFilter(this);
        }
        m_watchedModal = modal;
        modal->installEventFilter(this);
    }
}

bool JobGuard::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_watchedModal &&
        (event->type() == QEvent::Hide || event->type() == QEvent::Close)) {
        // The event is not swallowed; the base filter still decides.
        watched->removeEventFilter(this);
        m_watchedModal = nullptr;
        scheduleSettle();
    }
    return QObject::eventFilter(watched, event);
}

void JobGuard::scheduleSettle() {
    // Coalesces: at most one settle is queued. The flag is cleared before settle runs, so settle
    // itself can schedule another.
    if (m_settleQueued) {
        return;
    }
    m_settleQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_settleQueued = false;
        settle();
    });
}

void JobGuard::settle() {
    // Nothing happens while jobs run; remove schedules settle again when the last one ends.
    if (!m_jobs.empty()) {
        return;
    }
    if (m_closePending) {
        // The close runs its own sequence now (which may still be answered No).
        m_closePending = false;
        m_scanHeld = false; // the window goes; the request is consumed
        m_waiting.clear();
        emit closeReady();
        return;
    }
    if (!m_scanHeld && m_waiting.empty()) {
        return;
    }
    // The dialog's end, whether a scope closing or a watched widget hiding, schedules settle
    // again.
    if (modalOpen()) {
        watchForeignModal();
        return;
    }
    if (m_scanHeld) {
        m_scanHeld = false;
        // The rule is checked at decision time, so a held request may still be dropped here.
        if (m_scanRuleAllows && m_scanRuleAllows() && m_startScan) {
            m_startScan();
        }
        if (!m_jobs.empty()) {
            return; // the waiting work follows when the scan has ended
        }
    }
    // An action may open a dialog and run its own event loop; the rest wait for it.
    const std::vector<Waiting> waiting = std::exchange(m_waiting, {});
    for (std::size_t i = 0; i < waiting.size(); ++i) {
        // This is checked before each action, because the previous one may have started a job,
        // opened a dialog or asked to close.
        if (!m_jobs.empty() || modalOpen() || m_closePending) {
            // The rest go back in front of newly added ones, in their order. Example: with three
            // waiting actions where the first starts a job, i is 1 and entries 1 and 2 are put
            // back.
            m_waiting.insert(m_waiting.begin(), waiting.begin() + i, waiting.end());
            if (modalOpen()) {
                watchForeignModal();
            }
            return; // settle() runs again when they end
        }
        if (waiting[i].context) {
            waiting[i].action();
        }
    }
}

} // namespace gui
