#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace gui {

/// The window's jobs. Each reads or changes the page list; a new kind (a new
/// subsystem's job) is added here and gets its rows in `JobGuard::verdict`.
enum class JobKind {
    Load,       ///< "Datei öffnen": files read into the list
    Scan,       ///< a scan batch (with its blank-page removal)
    Save,       ///< the plain PDF
    OcrHandoff, ///< the searchable PDF through the OCR helper
    BlankPages, ///< blank-page removal over the list
    Rotation,   ///< turning the selected pages
    Edit,       ///< the editor writes a page back
    Print,
    PdfImport,
    Twain, ///< a scan through a TWAIN source
};
inline constexpr JobKind kAllJobKinds[] = {
    JobKind::Load,     JobKind::Scan, JobKind::Save,  JobKind::OcrHandoff, JobKind::BlankPages,
    JobKind::Rotation, JobKind::Edit, JobKind::Print, JobKind::PdfImport,  JobKind::Twain};

/// What the user or another program asks of the window.
enum class Request {
    ScanStart,   ///< "Scannen"
    ImageLoad,   ///< "Datei öffnen"
    Save,        ///< "Speichern", "Ausgewählte Bilder in ein PDF"
    Print,       ///< "Drucken"
    Rotate,      ///< "Links", "Rechts", "180°"
    Delete,      ///< "Löschen"
    Clear,       ///< "Alles löschen"
    EditImage,   ///< "Bearbeiten"
    PutBack,     ///< the editor's "Original überschreiben", "Als neues Bild speichern"
    Drag,        ///< reordering pages by drag and drop
    Preview,     ///< showing a page; reads only
    ScanRequest, ///< a scan asked for by another program
    Close,       ///< closing the window
    Undo,        ///< "Rückgängig", "Wiederholen" of the page list
};
inline constexpr Request kAllRequests[] = {
    Request::ScanStart, Request::ImageLoad,   Request::Save,      Request::Print,   Request::Rotate,
    Request::Delete,    Request::Clear,       Request::EditImage, Request::PutBack, Request::Drag,
    Request::Preview,   Request::ScanRequest, Request::Close,     Request::Undo};

/// How a request is answered: done now, refused (an action is off, a scan request is
/// consumed and dropped), or held until the jobs have ended (a scan request, closing).
enum class Verdict { Allowed, Refused, Queued };

/// The one place that knows which of the window's jobs run. Lives on the
/// user-interface thread; every call comes from there.
///
/// - While any job runs, every request that changes the page list or starts another job
///   is refused (the actions are off, dragging is blocked); the window's own enable
///   rules apply on top of that.
/// - `busyChanged(true)` comes when the first job begins, `busyChanged(false)` only when
///   the last one has ended.
/// - A scan request from another program is consumed and dropped while a scan runs or
///   when the window's rule says no (image page active, no scanner); while another job
///   runs or a modal dialog of ours is open it is held (at most one; more collapse into
///   it) and decided by the rule once the last job has ended and the last dialog has
///   closed.
/// - Closing while jobs run cancels those that can be cancelled and waits for the
///   others; `closeReady()` comes when the last has ended.
/// - Window work that must not come between the user and a job or a dialog (the update
///   announcement) waits the same way: `runWhenSettled`.
class JobGuard : public QObject {
    Q_OBJECT
public:
    /// One running job; it ends when this object is destroyed.
    class Job {
    public:
        ~Job();
        Job(const Job&) = delete;
        Job& operator=(const Job&) = delete;
        JobKind kind() const { return m_kind; }

    private:
        friend class JobGuard;
        Job(JobGuard* guard, JobKind kind, std::function<void()> cancel);
        QPointer<JobGuard> m_guard;
        JobKind m_kind;
        std::function<void()> m_cancel;
    };
    using JobHandle = std::unique_ptr<Job>;

    /// A modal dialog or message box of ours is open while this object lives.
    class ModalScope {
    public:
        explicit ModalScope(JobGuard& guard);
        ~ModalScope();
        ModalScope(const ModalScope&) = delete;
        ModalScope& operator=(const ModalScope&) = delete;

    private:
        QPointer<JobGuard> m_guard;
    };

    /// What closing the window does now.
    struct CloseAnswer {
        Verdict verdict = Verdict::Allowed; ///< Allowed: close now; Queued: later
        QString notice;                     ///< for the user: which jobs are cancelled or awaited
    };

    explicit JobGuard(QObject* parent = nullptr);
    ~JobGuard() override;

    /// Starts a job of `kind` when no job runs and no close is pending; null otherwise.
    /// `cancel` asks the job to stop early (closing calls it); without it, closing waits
    /// for the job.
    JobHandle tryBegin(JobKind kind, std::function<void()> cancel = {});
    /// Starts a job that is a step of one already running (the blank-page removal at
    /// the end of a scan); always granted.
    JobHandle beginStep(JobKind kind, std::function<void()> cancel = {});

    bool idle() const { return m_jobs.empty(); }
    /// Shows the light as ready when no job runs (a command that ended before it began
    /// a job, e.g. a cancelled dialog).
    void showReadyIfIdle();
    bool isRunning(JobKind kind) const;
    QList<JobKind> running() const;
    /// True while a modal dialog of ours is open (a scope, or any application-modal
    /// window).
    bool modalOpen() const;

    /// The answer to `request` with the jobs that run now and the dialogs that are open.
    Verdict verdict(Request request) const;
    /// The answer to `request` while exactly one job of `running` runs.
    static Verdict verdict(JobKind running, Request request);
    /// Whether `request` may be done now.
    bool allows(Request request) const { return verdict(request) == Verdict::Allowed; }

    /// How a scan request is decided: `ruleAllows` is the window's rule ("Scannen"
    /// available and the not-now flag false, leaving the jobs aside); `start` starts
    /// one scan.
    void setScanRequestHandler(std::function<bool()> ruleAllows, std::function<void()> start);
    /// A scan request from another program: started (Allowed), consumed and dropped
    /// (Refused) or held (Queued).
    Verdict scanRequest();
    bool scanRequestHeld() const { return m_scanHeld; }

    /// Runs `action` from the event loop once no job runs and no modal dialog of ours is
    /// open: soon when that is so now, otherwise when the last job has ended and the last
    /// dialog has closed (after a held scan request, which may start a job to wait for).
    /// Dropped when `context` is gone by then or the window closes.
    void runWhenSettled(QObject* context, std::function<void()> action);

    /// The window is asked to close: Allowed when no job runs. Otherwise every job that
    /// can be cancelled is cancelled, the notice says which jobs are cancelled and which
    /// are awaited, and `closeReady()` follows when the last has ended.
    CloseAnswer requestClose();
    bool closePending() const { return m_closePending; }

    /// The text that tells the user what closing does to a running job of `kind`.
    static QString closeNotice(JobKind kind, bool cancelled);

signals:
    /// The first job began (true) or the last one ended (false).
    void busyChanged(bool busy);
    /// A job began or ended.
    void jobsChanged();
    /// A close asked for while jobs ran can go ahead now.
    void closeReady();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    JobHandle add(JobKind kind, std::function<void()> cancel);
    void remove(Job* job);
    void modalEnded();
    /// Once nothing runs and no dialog is open: a pending close, then a held scan
    /// request. Runs from the event loop, after the caller's stack has unwound.
    void scheduleSettle();
    void settle();
    void watchForeignModal();

    std::vector<Job*> m_jobs;
    int m_modalDepth = 0;
    bool m_scanHeld = false;
    bool m_closePending = false;
    bool m_settleQueued = false;
    std::function<bool()> m_scanRuleAllows;
    std::function<void()> m_startScan;
    struct Waiting {
        QPointer<QObject> context;
        std::function<void()> action;
    };
    std::vector<Waiting> m_waiting;
    QPointer<QObject> m_watchedModal;
};

} // namespace gui
