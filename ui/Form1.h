#pragma once

#include "Form2.h"
#include "MeasurementSession.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

class CaptureComponent;


// The measurement window: the settings the user types, the four results, Start and Stop,
// and the test box. It shows what its MeasurementSession reports and forwards its events.
class Form1 : public QWidget
{
    Q_OBJECT

public:
    static constexpr const char *caption = "Kovarin V1.1";
    static constexpr const char *applicationTitle = "Kovarin";
    static constexpr const char *emptySensitivityMessage = "GM菅γ線感度を入力してください";

    // `capture` must outlive the window.
    explicit Form1(CaptureComponent *capture, QWidget *parent = nullptr);
    ~Form1() override;

    MeasurementSession &session() { return *m_session; }
    // The test plot window, once the first test has opened it.
    Form2 *testWindow() const { return m_form2; }

    QLineEdit *Text1 = nullptr; // elapsed seconds
    QLineEdit *Text2 = nullptr; // total count
    QLineEdit *Text3 = nullptr; // threshold
    QLineEdit *Text4 = nullptr; // dead band
    QLineEdit *Text5 = nullptr; // sampling step
    QLineEdit *Text6 = nullptr; // counts per minute
    QLineEdit *Text7 = nullptr; // tube sensitivity, cps per mR/h
    QLineEdit *Text8 = nullptr; // dose rate, µSv/h
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label4 = nullptr;
    QLabel *Label5 = nullptr;
    QLabel *Label6 = nullptr;
    QLabel *Label7 = nullptr;
    QLabel *Label8 = nullptr;
    QLabel *Label9 = nullptr;
    QPushButton *cmdRec = nullptr;  // Start
    QPushButton *cmdStop = nullptr; // Stop
    QCheckBox *Check1 = nullptr;    // test plot
    QLabel *soundLostLabel = nullptr; // seconds of sound lost since Start, shown once there are any

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void cmdRecClick();
    void showBufferReport(const Meter::BufferReport &report);
    void showCapturing(bool capturing);
    void showSoundLost(qint64 sampleCount);
    void showFailure(const QString &message);
    void showTestPlot(const MeasurementState &state);
    void reportScratchFile();
    MeasurementSession::Inputs readInputs() const;

    QPointer<Form2> m_form2;
    MeasurementSession *m_session = nullptr;
    qint64 m_samplesLost = 0;
};
