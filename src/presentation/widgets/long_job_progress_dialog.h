#pragma once

#include <QDialog>
#include <QPointer>

class AdaptiveDialogContent;
class QLabel;
class QProgressBar;
class QPushButton;

// The progress dialog of a long write job (CSV import, bulk update, the
// whole-database refresh): a title, a line saying what the job does, a bar
// and Cancel, in the adaptive dialog frame. Modal while it is shown.
//
// Cancel, Escape and closing the dialog only ask the job to stop
// (cancelRequested); the job closes the dialog with finish() once it has
// undone its work. Closing the app window meanwhile is held back the same
// way: the job is cancelled first, and the window closes after finish().
class LongJobProgressDialog : public QDialog {
    Q_OBJECT
public:
    explicit LongJobProgressDialog(const QString& title, QWidget* parent = nullptr);
    ~LongJobProgressDialog() override;

    void setText(const QString& text);
    // The bar at done of total; a busy bar while the total is not known (0).
    void setProgress(qint64 done, qint64 total);

    bool isCancelRequested() const { return m_cancelRequested; }
    // Closes the dialog for good (and the window, when its close was held).
    void finish();

    QLabel* textLabel() const { return m_text; }
    QProgressBar* progressBar() const { return m_bar; }
    QPushButton* cancelButton() const { return m_cancel; }

signals:
    void cancelRequested();

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void requestCancel();
    void retranslate();

    QLabel* m_text = nullptr;
    QProgressBar* m_bar = nullptr;
    QPushButton* m_cancel = nullptr;
    AdaptiveDialogContent* m_frame = nullptr;
    QPointer<QWidget> m_window;
    bool m_cancelRequested = false;
    bool m_finished = false;
    bool m_closeWindowAfter = false;
};
