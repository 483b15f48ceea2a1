#pragma once

#include "firmware/receiverv4flasher.h"

#include <QDialog>
#include <QPointer>
#include <QUrl>

#include <functional>

class QComboBox;
class QFrame;
class QLabel;
class QNetworkAccessManager;
class QNetworkReply;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QThread;

namespace quorvex {

class QuorvexController;

// The window that updates the V4 ZEL Receiver over a USB-UART cable on its
// J14 header: the cable's port, what the receiver runs, the latest release
// (or a local image with its description), and the flasher on the program's
// one worker thread with progress, a log and the power-cycle prompt. Modal,
// created on demand; closing it while flash is written is refused.
class ReceiverV4UpdateDialog : public QDialog {
    Q_OBJECT

public:
    // Makes the flasher the window runs (a test puts a simulated board behind it).
    using FlasherFactory = std::function<ReceiverV4Flasher*()>;
    // Asks the user for a local image file; empty when none was chosen.
    using FileChooser = std::function<QString(QWidget* parent)>;

    static constexpr qint64 kMaxDownloadBytes = 1024 * 1024;

    ReceiverV4UpdateDialog(QuorvexController* controller, QWidget* parent = nullptr);
    ~ReceiverV4UpdateDialog() override;

    void reject() override;

    static void setFlasherFactory(FlasherFactory factory); // empty: the serial-port flasher
    static void setFileChooser(FileChooser chooser); // empty: a file dialog

private:
    void appendLog(const QString& text);
    void setStatus(const QString& text, const QString& kind = QString());
    void setBusy(bool busy, bool cancellable);
    void refreshPorts();
    bool ensurePortUsable(const QString& port);
    void lookUpRelease();
    void checkVersion();
    // Neither a transmission nor another update runs; the status says which.
    bool mayUpdate();
    void startUpdate();
    void runUpdate(const ReceiverV4Flasher::Image& image);
    void useFile();
    void updateLabels();
    QNetworkReply* request(const QString& fileName);
    void onReleaseChecked(QNetworkReply* reply);
    bool takeDownload(QNetworkReply* reply, QByteArray* body);
    void onDescriptionDownloaded(QNetworkReply* reply);
    void onImageDownloaded(QNetworkReply* reply);
    void failDownload(const QString& reason);
    void onProgress(const QString& stage, int done, int total);
    void onBoardInfo(
        const QString& version, const QString& hardware, bool inBootloader, ReceiverV4Flasher::Flash flash);
    void onPowerCycleRequested(bool active);
    void onFinished(bool ok, const QString& message);
    QString selectedPort() const;
    void takeGuard(bool take);

    QuorvexController* controller;
    QNetworkAccessManager* network;
    QThread* workerThread;
    ReceiverV4Flasher* flasher;
    QComboBox* portCombo = nullptr;
    QPushButton* refreshButton = nullptr;
    QLabel* receiverLabel = nullptr;
    QLabel* latestLabel = nullptr;
    QPushButton* checkButton = nullptr;
    QFrame* powerCycleFrame = nullptr;
    QLabel* statusLabel = nullptr;
    QProgressBar* progressBar = nullptr;
    QPlainTextEdit* logView = nullptr;
    QPushButton* useFileButton = nullptr;
    QPushButton* closeButton = nullptr;
    QPushButton* updateButton = nullptr;
    int mode = 0; // 0 idle, 1 reading the board, 2 updating
    bool closeAllowed = false;
    bool stopRequested = false;
    QString boardVersion;
    bool boardInBootloader = false;
    ReceiverV4Flasher::Flash boardFlash = ReceiverV4Flasher::Flash::Unread; // while in the bootloader
    QString latestVersion;
    QString releaseError;
    bool hasImage = false;
    ReceiverV4Flasher::Image image;
    QString imageSource;
    QByteArray description; // of the release being downloaded
    QPointer<QNetworkReply> releaseReply;
    QPointer<QNetworkReply> downloadReply;
};

} // namespace quorvex
