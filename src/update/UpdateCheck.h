#pragma once

#include "update/UpdateAnnouncement.h"
#include "update/UpdateClient.h"

#include <QCryptographicHash>
#include <QDate>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>

namespace common {
class UiServices;
}

namespace update {

/// What the update check needs from the window that shows it. The update dialog
/// implements it over its log and progress bar; tests record the calls. Every call
/// comes on the user-interface thread.
class UpdateHost {
public:
    virtual ~UpdateHost() = default;

    /// Empties the log of the search.
    virtual void clearLog() = 0;
    /// Adds one line (possibly empty) to the log.
    virtual void addLogLine(const QString& line) = 0;
    /// Download progress in per cent (0..100), or -1 while the size is unknown.
    virtual void setProgress(int percent) = 0;
    /// The question before the setup starts and the message after a failed download.
    virtual common::UiServices& ui() = 0;
    /// Opens a web address in the user's browser; nothing is reported either way.
    virtual void openUrl(const QUrl& url) = 0;
    /// The setup program has started: end the program through its normal close
    /// sequence (called at most once per started setup).
    virtual void closeProgram() = 0;
};

/// The state the update dialog keeps between a search and "Update", under the names
/// the dialog has always used.
struct UpdateCheckState {
    QString DownLoadUrl;         ///< `Url` of the last newer build announced
    QString LocalFile;           ///< full path of the downloaded, verified setup
    QString HomepageUrl;         ///< `UpPage` of the last newer build announced
    QString SetupFileName;       ///< `FileName` of the last newer build announced
    QString Sha256;              ///< `Sha256` of the last newer build announced
    bool NewUpdateExist = false; ///< the last search found a newer build
    bool DcNetworkPC = false;    ///< the user was logged on by another machine
};

/// The update check: asks the vendor's server for the update information file and,
/// on request, opens the announced web page or downloads, verifies and starts the
/// announced setup program. No widgets; it reports through an UpdateHost.
///
/// Everything runs on the user-interface thread without blocking it: the network
/// work is asynchronous, and one search or download runs at a time.
///
/// The setup program is started only when it is trustworthy: it came from an https
/// address over the verified connection, or its SHA-256 equals the `Sha256` of the
/// information file. A `Sha256` that is given is always checked. A download that
/// fails, is aborted or is not trustworthy leaves no file behind.
class UpdateCheck : public QObject {
    Q_OBJECT
public:
    /// Largest update information file read; a longer answer is refused, not cut.
    static constexpr qint64 kMaxInfoBytes = 65536;
    /// Largest setup program downloaded (1 GiB).
    static constexpr qint64 kMaxSetupBytes = qint64(1) << 30;

    explicit UpdateCheck(UpdateHost& host, ClientOptions options = {}, QObject* parent = nullptr);
    ~UpdateCheck() override;

    const UpdateCheckState& state() const { return m_state; }
    /// Whether "Update" is offered: on since a search found a newer build, and stays on.
    bool downloadEnabled() const { return m_downloadEnabled; }
    /// True while a search or a download runs.
    bool isRunning() const { return m_transfer != nullptr; }

    /// Starts the search (log, `LastLook`, GET of the update information address);
    /// `searchFinished` follows. False, and nothing happens, while one runs.
    bool SearchForUpdates();
    /// "Update": opens `HomepageUrl` when set (http and https only), else DownloadSetup().
    void acDownloadExecute();
    /// Downloads the announced setup into a fresh update folder and, when it is
    /// verified, runs AskInstallUpdate(). Nothing happens without `SetupFileName` or
    /// while a search or download runs.
    void DownloadSetup();
    /// Asks "Möchten Sie jetzt Folionix aktualisieren?"; on Yes starts `LocalFile` as its
    /// own program and asks the host to close the program.
    void AskInstallUpdate();
    /// Ends a running search or download (no announcement, no file left).
    void abort();
    /// The dialog is shown again: the last search's result no longer counts.
    void resetNewUpdateExist() { m_state.NewUpdateExist = false; }

    /// The day number written to `LastLook`: 1 January of the year 1 is day 1.
    static int dayNumber(const QDate& date);
    /// The User-Agent header of the search.
    static QByteArray userAgent(bool networkLogon);

signals:
    /// A search or download started (true) or ended (false).
    void runningChanged(bool running);
    /// A search ended; `newerBuild` when it announced a build above ours.
    void searchFinished(bool newerBuild);
    /// "Update" is offered from now on.
    void downloadEnabledChanged(bool enabled);

private:
    void startTransfer(Transfer* transfer);
    void searchDone(const QByteArray& body, const TransferResult& result);
    void announce(const UpdateAnnouncement& info);
    void downloadDone(const TransferResult& result);
    bool downloadIsVerifiable(const QUrl& url);
    void downloadFailed(const QString& reason);
    void discardDownload();
    void addErrorLine(const TransferResult& result);

    UpdateHost& m_host;
    UpdateClient* m_client;
    UpdateCheckState m_state;
    bool m_downloadEnabled = false;
    QPointer<Transfer> m_transfer;
    /// The running download: its folder, file and digest so far.
    QString m_folder;
    std::unique_ptr<QFile> m_file;
    QCryptographicHash m_digest{QCryptographicHash::Sha256};
};

} // namespace update
