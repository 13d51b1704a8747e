/*
 * Drives a real Form1, built on a Station, with a fake, replayed or simulated input behind it, and
 * checks both the text the window shows and the calls that reach the input. A test declares the
 * input first, then the Station, then the window, so they are destroyed in the opposite order.
 * Where FakeCapture is used, the test plays the hardware's part itself by handing back buffers,
 * failing or emitting signals, then reads the recorded list of calls. RecordFault's wording is
 * tested without a window. Widgets need a QApplication, so main() builds one before running the
 * tests.
 */
#include "FakeCapture.h"
#include "FileReplayCapture.h"
#include "Form1.h"
#include "RecordFault.h"
#include "Form2.h"
#include "SimulatedTubeCapture.h"
#include "TestSupport.h"
#include "Twips.h"
#include "WindowLanguage.h"

#include <QApplication>
#include <QFile>
#include <QLocale>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSqlError>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace {

// Runs several rounds because handling one event may post another that a single pass would leave
// behind. It does not wait for time to pass; tests that depend on timers or window activation use
// waitUntil or runEventsFor.
void processEvents()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// Each test runs in its own working directory, where the window keeps its scratch file.
class WindowTest : public testing::Test
{
protected:
    // A fatal assertion here makes gtest skip the test body, so no window is opened when there is
    // no directory for its scratch file.
    void SetUp() override { ASSERT_TRUE(m_directory.isValid()); }

    bool scratchExists() const { return QFile::exists(m_directory.filePath(QStringLiteral("~Record.tmp"))); }

    // Presses Start and returns the text of the message box it showed, if any.
    static QString pressStartAndReadMessage(Form1 &window)
    {
        // The message box holds click() inside its own event loop, so its reader has to be queued
        // before the click. The zero timer then fires within that loop, while the box is the
        // active modal widget. With no box the result stays empty.
        QString message;
        QTimer::singleShot(0, [&message] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                // Text, title and icon number are joined so that one comparison checks all three:
                // a box without an icon ends in "|0", since QMessageBox::NoIcon is 0.
                message = box->text() + QLatin1Char('|') + box->windowTitle() + QLatin1Char('|')
                    + QString::number(int(box->icon()));
                // Ends the box's loop; without this click() would not return and the test would
                // hang.
                box->accept();
            }
        });
        window.cmdRec->click();
        return message;
    }

    // Lives longer than the windows, which are locals of the test bodies, so the directory is
    // still there when a closing window removes its scratch file.
    WorkingDirectory m_directory;
    FakeCapture m_capture;
};

TEST_F(WindowTest, opensWithItsFieldsAndStartUpTexts)
{
    // This order is repeated in the tests below: the station is built on the input and the window
    // on the station, so the window goes first at the end of the scope.
    Station station(m_capture);
    Form1 window(station);
    window.show();
    processEvents();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Kovarin V1.1"));
    EXPECT_EQ(window.Text1->text(), QStringLiteral("0"));
    EXPECT_EQ(window.Text3->text(), QStringLiteral("30"));
    EXPECT_EQ(window.Text4->text(), QStringLiteral("3"));
    EXPECT_EQ(window.Text5->text(), QStringLiteral("5"));
    EXPECT_EQ(window.Text7->text(), QString());
    EXPECT_EQ(window.Label9->text(), QStringLiteral("シーベルト(μSV/h)"));
    EXPECT_EQ(window.Label7->text(), QStringLiteral("GM菅γ線感度"));
    // The unit the dose arithmetic uses: counts per second ÷ sensitivity is µSv/h.
    EXPECT_EQ(window.Label8->text(), QStringLiteral("cps/(μSv/h)"));
    EXPECT_TRUE(window.cmdRec->isEnabled());
    EXPECT_TRUE(window.cmdStop->isEnabled());
    EXPECT_FALSE(window.Check1->isChecked());
    EXPECT_EQ(window.Text8->palette().color(QPalette::Text), QColor(255, 0, 0));
    EXPECT_TRUE(window.Text8->font().bold());
    EXPECT_EQ(window.Text8->font().pointSize(), 12);
    EXPECT_EQ(window.Label1->font().pointSize(), 9);

    // Sizes are given in twips, 1440 to the inch, so the pixel values depend on the screen. At 96
    // dpi one pixel is 15 twips, and 6600 by 3135 becomes 440 by 209.
    const double dpi = window.logicalDpiX();
    EXPECT_EQ(window.width(), Twips::toPixels(6600, dpi));
    // The menu bar sits above the client area, which keeps its size and holds the controls.
    EXPECT_EQ(window.clientArea()->size(), QSize(Twips::toPixels(6600, dpi), Twips::toPixels(3135, dpi)));
    EXPECT_GT(window.menuBar()->height(), 0);
    // QRect::bottom() is the last row inside the rectangle (y + height - 1), so adding 1 gives the
    // first row below it.
    EXPECT_EQ(window.clientArea()->y(), window.menuBar()->geometry().bottom() + 1);
    EXPECT_EQ(window.height(), window.clientArea()->geometry().bottom() + 1);
    EXPECT_EQ(window.cmdRec->parentWidget(), window.clientArea());
    // At 96 dpi this is x 264, y 152, width 81 and height 41, measured within the client area and
    // so unaffected by the menu bar's height.
    EXPECT_EQ(window.cmdRec->geometry(), Twips::toPixels(&window, 3960, 2280, 1215, 615));
    EXPECT_EQ(window.Text7->geometry(), Twips::toPixels(&window, 5760, 360, 735, 270));

    // Tab runs through the settings and buttons and passes over the result boxes.
    QList<QWidget *> tabStops;
    // Walks the focus chain as the Tab key would, stepping over widgets that are disabled or do
    // not take Tab. Eight stops are recorded for seven widgets, so the last must be Start again,
    // which proves that the ring closes. Start itself qualifies as a stop, so the inner loop comes
    // to an end.
    QWidget *current = window.cmdRec;
    for (int i = 0; i < 8; ++i) {
        tabStops << current;
        do
            current = current->nextInFocusChain();
        while (!(current->focusPolicy() & Qt::TabFocus) || !current->isEnabled());
    }
    const QList<QWidget *> expected{window.cmdRec, window.cmdStop, window.Text3, window.Text4,
                                    window.Text5,  window.Text7,   window.Check1, window.cmdRec};
    EXPECT_EQ(tabStops, expected);
}

TEST_F(WindowTest, sourceOtherThanSoundCardIsNamedInTheCaption)
{
    // Set before the window is built, because the caption is checked straight after construction
    // with no events run in between.
    m_capture.label = QStringLiteral("模擬GM管 30 CPM");
    Station station(m_capture);
    Form1 window(station);
    EXPECT_TRUE(window.windowTitle().startsWith(QStringLiteral("Kovarin V1.1 ")));
    EXPECT_TRUE(window.windowTitle().contains(m_capture.label));
}

TEST_F(WindowTest, emptySensitivityResetsCountersShowsMessageAndCallsNothing)
{
    Station station(m_capture);
    Form1 window(station);
    window.show();
    // Text7 stays empty, which is what makes Start refuse. The counters are given values other
    // than 0 so that their reset can be seen.
    window.Text1->setText(QStringLiteral("17"));
    window.Text2->setText(QStringLiteral("4"));
    const QString message = pressStartAndReadMessage(window);
    EXPECT_EQ(message, QStringLiteral("GM菅γ線感度を入力してください|Kovarin|%1").arg(int(QMessageBox::NoIcon)));
    EXPECT_EQ(window.Text1->text(), QStringLiteral("0"));
    EXPECT_EQ(window.Text2->text(), QStringLiteral("0"));
    // The refusal comes before the device is opened, so there is nothing to close afterwards.
    EXPECT_TRUE(m_capture.calls.isEmpty());
}

TEST_F(WindowTest, startQueuesEveryBufferAndButtonsFollowState)
{
    Station station(m_capture);
    Form1 window(station);
    window.show();
    window.Text7->setText(QStringLiteral("   ")); // spaces are not empty
    window.Text6->setText(QStringLiteral("66"));
    window.Text8->setText(QStringLiteral("0.011"));
    window.cmdRec->click();
    // All four buffers are queued before capture starts, so the input has somewhere to put its
    // first samples. The list is compared before any events run, so these calls must happen within
    // click() itself.
    EXPECT_EQ(m_capture.calls, QStringList({"OpenDevice", "QueueBuffer 0", "QueueBuffer 1", "QueueBuffer 2",
                                            "QueueBuffer 3", "StartCapture"}));
    // Start changes no button and leaves the rates of the last measurement.
    EXPECT_TRUE(window.cmdStop->isEnabled());
    EXPECT_EQ(window.Text6->text(), QStringLiteral("66"));
    EXPECT_EQ(window.Text8->text(), QStringLiteral("0.011"));

    // The switch from Start to Stop, and the move of the focus with it, is looked for only after
    // events have run.
    processEvents();
    EXPECT_FALSE(window.cmdRec->isEnabled());
    EXPECT_TRUE(window.cmdStop->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), window.cmdStop);

    // Emptied so that the next comparison sees just what Stop causes: capture is stopped first,
    // then the device is closed.
    m_capture.calls.clear();
    window.cmdStop->click();
    processEvents();
    EXPECT_EQ(m_capture.calls, QStringList({"StopCapture", "CloseDevice"}));
    EXPECT_TRUE(window.cmdRec->isEnabled());
    EXPECT_FALSE(window.cmdStop->isEnabled());
}

// However a measurement ends, the focus lands on Start, never on a settings field whose text
// the next keystroke would replace.
struct EndingCase
{
    // Becomes part of the test's name, so it may hold only letters, digits and underscores, as
    // gtest requires.
    const char *name;
    // Called while a measurement is running and the focus is on Stop; it has to bring that
    // measurement to an end.
    std::function<void(Form1 &, FakeCapture &)> end;
};

// gtest finds this by argument-dependent lookup, so it must stay in the same namespace as
// EndingCase. Without it a failure would print the struct as raw bytes.
void PrintTo(const EndingCase &ending, std::ostream *out)
{
    *out << ending.name;
}

class WindowEnding : public WindowTest, public testing::WithParamInterface<EndingCase>
{
};

TEST_P(WindowEnding, leavesTheFocusOnStart)
{
    Station station(m_capture);
    Form1 window(station);
    window.show();
    window.activateWindow();
    // QApplication::focusWidget() is null while no window of the program is active, so the focus
    // check further down needs this wait.
    ASSERT_TRUE(waitUntil([&] { return window.isActiveWindow(); }, 5000));
    window.Text7->setText(QStringLiteral("100"));
    window.cmdRec->click();
    processEvents();
    ASSERT_EQ(QApplication::focusWidget(), window.cmdStop);

    GetParam().end(window, m_capture);
    processEvents();
    // The plot ending opens a second window that takes the activation, so the measurement window
    // is made active again before its focus is checked.
    if (window.testWindow())
        window.activateWindow();
    ASSERT_TRUE(window.cmdRec->isEnabled());
    // Asks the window for its own focus child, which it remembers even while another window is
    // active, unlike QApplication::focusWidget().
    EXPECT_EQ(window.focusWidget(), window.cmdRec);
    EXPECT_FALSE(window.Text3->hasSelectedText());
    // Clears away what some endings leave behind: a plot window, or a message box. Deleting a null
    // pointer does nothing, so the endings without a plot need no check.
    delete window.testWindow();
    for (auto *box : window.findChildren<QMessageBox *>())
        box->close();
}

INSTANTIATE_TEST_SUITE_P(
    Endings, WindowEnding,
    testing::Values(EndingCase{"stop", [](Form1 &window, FakeCapture &) { window.cmdStop->click(); }},
                    EndingCase{"end_of_a_replay",
                               [](Form1 &, FakeCapture &capture) {
                                   capture.returnBuffer(0, secondWithPulses(1));
                                   capture.StopCapture(); // as a replay does at its end
                               }},
                    EndingCase{"test_plot",
                               [](Form1 &window, FakeCapture &capture) {
                                   // Ticked after Start, with the measurement already running. The
                                   // single buffer that follows has to end it without Stop being
                                   // pressed.
                                   window.Check1->setChecked(true);
                                   capture.returnBuffer(0, secondWithPulses(1));
                               }},
                    EndingCase{"failed_input",
                               [](Form1 &, FakeCapture &capture) { capture.fail(QStringLiteral("gone")); }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(WindowTest, aRepeatedTestBringsThePlotWindowToTheFront)
{
    Station station(m_capture);
    Form1 window(station);
    window.show();
    window.Text7->setText(QStringLiteral("100"));
    window.Check1->setChecked(true);
    // The first round opens the plot window; the second starts with it already open but covered,
    // which is the case under test.
    for (int test = 0; test < 2; ++test) {
        window.cmdRec->click();
        processEvents();
        m_capture.returnBuffer(0, secondWithPulses(1));
        processEvents();
        ASSERT_NE(window.testWindow(), nullptr);
        EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window.testWindow(); }, 5000))
            << "test " << test;
        // The user goes back to the measurement window, which now covers the plot.
        window.activateWindow();
        window.raise();
        ASSERT_TRUE(waitUntil([&] { return window.isActiveWindow(); }, 5000));
    }
    delete window.testWindow();
}

TEST_F(WindowTest, fullWidthDigitsAndSpacesReadAsTheirAsciiForms)
{
    Station station(m_capture);
    Form1 window(station);
    // The tip is compared at the end because a field that cannot be used is marked through its
    // tool tip.
    const QString conversionTip = window.Text7->toolTip(); // its own tip, shown while it is usable
    window.Text3->setText(QStringLiteral("\u3000３０"));
    window.Text4->setText(QStringLiteral("３"));
    window.Text5->setText(QStringLiteral("５\u3000"));
    window.Text7->setText(QStringLiteral("１００"));
    window.cmdRec->click();
    // Two pulses in one second at a sensitivity of 100 give 2 ÷ 100 = 0.02, so the dose comes out
    // right only if the full-width １００ was read as 100.
    m_capture.returnBuffer(0, secondWithPulses(2));
    EXPECT_EQ(window.Text2->text(), QStringLiteral("2"));
    EXPECT_EQ(window.Text8->text(), QStringLiteral("0.02"));
    for (QLineEdit *field : {window.Text3, window.Text4, window.Text5})
        EXPECT_TRUE(field->toolTip().isEmpty()) << qPrintable(field->objectName());
    EXPECT_EQ(window.Text7->toolTip(), conversionTip);
}

TEST_F(WindowTest, aLostInputBeingTriedAgainIsShownOnTheRedLineAndTheGapAfterIt)
{
    Station station(m_capture);
    Form1 window(station);
    window.show();
    window.Text7->setText(QStringLiteral("100"));
    window.cmdRec->click();
    processEvents();
    // The reason given by the input goes to the tool tip, while the line itself keeps the window's
    // own wording.
    emit m_capture.inputInterrupted(QStringLiteral("サウンドサーバーとの接続が切れました"));
    EXPECT_TRUE(window.soundLostLabel->isVisible());
    EXPECT_EQ(window.soundLostLabel->text(), QStringLiteral("入力が途切れました。再接続しています"));
    EXPECT_EQ(window.soundLostLabel->toolTip(), QStringLiteral("サウンドサーバーとの接続が切れました"));
    EXPECT_TRUE(window.cmdStop->isEnabled()) << "the measurement goes on while the input is tried again";
    emit m_capture.inputResumed();
    EXPECT_EQ(window.soundLostLabel->text(), QStringLiteral("入力が戻りました。計測を続けています"));
    // Three seconds of sound at 22,050 samples a second. The notice of the gap replaces the one
    // saying that the input is back.
    emit m_capture.samplesDropped(3 * 22050);
    EXPECT_TRUE(window.soundLostLabel->text().startsWith(QStringLiteral("音声欠落 ")))
        << qPrintable(window.soundLostLabel->text());
}

TEST_F(WindowTest, aMessageFromTheCaptureIsInTheWindowsLanguage)
{
    // A replay whose file turns out to be cut short: the message box says so in Japanese,
    // its only Latin letters those of the file's name.
    QTemporaryDir files;
    const QByteArray path = QFile::encodeName(files.filePath(QStringLiteral("cut.wav")));
    // One second of unsigned 8-bit mono PCM at 22,050 Hz (0x5622), little-endian fields.
    const QByteArray data(22050, '\x80');
    const QByteArray wave = "RIFF" + QByteArray::fromHex("2a560000") + "WAVEfmt " + QByteArray::fromHex("10000000")
        + QByteArray::fromHex("01000100" "22560000" "22560000" "0100" "0800") + "data" + QByteArray::fromHex("22560000")
        + data;
    QFile file(QString::fromLocal8Bit(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(wave);
    // Closed so that the bytes are on disk before the replay opens the same path.
    file.close();
    FileReplayCapture replay(path, true);
    // The replay must accept the file at first; otherwise the test would exercise a refusal on
    // opening rather than a failure after Start.
    ASSERT_EQ(replay.openError(), QString());
    ASSERT_TRUE(file.resize(0)); // emptied between the check and Start
    Station station(replay);
    Form1 window(station);
    window.show();
    window.Text7->setText(QStringLiteral("100"));
    window.cmdRec->click();
    QMessageBox *box = nullptr;
    // The box is waited for rather than expected at once, and it is found as a child of the
    // window, so it need not be modal.
    ASSERT_TRUE(waitUntil([&] { return (box = window.findChild<QMessageBox *>()) != nullptr; }, 5000));
    QString text = box->text();
    // The path has Latin letters of its own, so it is taken out before the text is searched for
    // any.
    text.remove(QString::fromLocal8Bit(path));
    EXPECT_TRUE(text.startsWith(QStringLiteral("入力が使えません。"))) << qPrintable(text);
    EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("[A-Za-z]")))) << qPrintable(text);
    box->close();
}

TEST_F(WindowTest, theInputMenuOffersSoundCardInputsOnlyForTheSoundCard)
{
    Station station(m_capture);
    Form1 window(station);
    // The menu exists with other inputs too, but is disabled: FakeCapture is not the sound card.
    ASSERT_NE(window.soundInputMenu, nullptr);
    EXPECT_EQ(window.soundInputMenu->menuAction()->text(), QStringLiteral("音声入力(&I)"));
    EXPECT_FALSE(window.soundInputMenu->isEnabled());
}

TEST_F(WindowTest, eachBufferRefreshesTheResultsAndIsGivenBack)
{
    Station station(m_capture);
    Form1 window(station);
    window.Text7->setText(QStringLiteral("100"));
    window.cmdRec->click();
    processEvents();
    m_capture.calls.clear();

    // Buffer 2 comes back first, so the window must go by the index it is given and not count from
    // 0. The samples are read before the buffer is queued again, since a queued buffer may be
    // overwritten.
    m_capture.returnBuffer(2, secondWithPulses(5));
    EXPECT_EQ(m_capture.calls, QStringList({"ReadBuffer 2 22050", "QueueBuffer 2"}));
    EXPECT_EQ(window.Text1->text(), QStringLiteral("1"));
    EXPECT_EQ(window.Text2->text(), QStringLiteral("5"));
    // 5 pulses in 1 second are 5 × 60 = 300 a minute, and 5 ÷ 100 = 0.05 for the dose.
    EXPECT_EQ(window.Text6->text(), QStringLiteral("300"));
    EXPECT_EQ(window.Text8->text(), QStringLiteral("0.05"));

    m_capture.calls.clear();
    m_capture.returnBuffer(3, secondWithPulses(0), 1);
    EXPECT_EQ(m_capture.calls, QStringList({"ReadBuffer 3 22050"})); // noRequeue: not given back
    EXPECT_EQ(window.Text1->text(), QStringLiteral("2"));
    // The rate covers the whole measurement and not just the last buffer: 5 pulses in 2 seconds
    // are 150 a minute.
    EXPECT_EQ(window.Text6->text(), QStringLiteral("150"));
}

TEST_F(WindowTest, unusableSettingsAreMarkedAndDoseShowsNoNumber)
{
    Station station(m_capture);
    Form1 window(station);
    const QString conversionTip = window.Text7->toolTip();
    EXPECT_TRUE(conversionTip.contains(QStringLiteral("÷ 10"))) << qPrintable(conversionTip);
    window.Text7->setText(QStringLiteral("abc"));
    window.Text5->setText(QStringLiteral("0"));
    window.cmdRec->click();
    m_capture.returnBuffer(0, secondWithPulses(2));
    // Counting does not depend on the sensitivity, so 2 pulses in a second still give 120 a minute
    // while the dose has no number to show.
    EXPECT_EQ(window.Text6->text(), QStringLiteral("120"));
    EXPECT_EQ(window.Text8->text(), QStringLiteral("---"));
    EXPECT_FALSE(window.Text7->toolTip().isEmpty());
    EXPECT_FALSE(window.Text5->toolTip().isEmpty());
    EXPECT_TRUE(window.Text3->toolTip().isEmpty());
    EXPECT_EQ(window.Text5->text(), QStringLiteral("0")); // the user's text stays

    // Corrected without a new Start: settings are read again for the next buffer. By then there
    // are 2 pulses in 2 seconds, and 1 ÷ 100 = 0.01.
    window.Text7->setText(QStringLiteral("100"));
    window.Text5->setText(QStringLiteral("5"));
    m_capture.returnBuffer(1, secondWithPulses(0));
    EXPECT_EQ(window.Text8->text(), QStringLiteral("0.01"));
    EXPECT_EQ(window.Text7->toolTip(), conversionTip); // the field's own tip comes back
    EXPECT_TRUE(window.Text5->toolTip().isEmpty());
}

TEST_F(WindowTest, failureReturnsToIdleKeepingLastValues)
{
    Station station(m_capture);
    Form1 window(station);
    window.show();
    window.Text7->setText(QStringLiteral("100"));
    window.cmdRec->click();
    processEvents();
    m_capture.returnBuffer(0, secondWithPulses(3));
    // Cleared so that only the failure's calls remain. After a failure the device is closed
    // without StopCapture, unlike after a press of Stop.
    m_capture.calls.clear();
    m_capture.fail(QStringLiteral("the input device went away"));
    processEvents();
    EXPECT_TRUE(window.cmdRec->isEnabled());
    EXPECT_FALSE(window.cmdStop->isEnabled());
    EXPECT_EQ(m_capture.calls, QStringList({"CloseDevice"}));
    EXPECT_EQ(window.Text2->text(), QStringLiteral("3"));
    auto *box = window.findChild<QMessageBox *>();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().contains(QStringLiteral("the input device went away")));
    box->close();
}

TEST_F(WindowTest, lostSoundIsShownUntilTheNextStart)
{
    Station station(m_capture);
    Form1 window(station);
    window.show();
    window.Text7->setText(QStringLiteral("100"));
    window.cmdRec->click();
    EXPECT_FALSE(window.soundLostLabel->isVisible());
    // Losses add up: 22,050 + 11,025 = 33,075 samples, which is 1.5 seconds. The number is written
    // with two decimals in the system locale, so the expected text is built the same way.
    emit m_capture.samplesDropped(22050);
    emit m_capture.samplesDropped(11025);
    EXPECT_TRUE(window.soundLostLabel->isVisible());
    EXPECT_TRUE(window.soundLostLabel->text().contains(QLocale::system().toString(1.5, 'f', 2)))
        << qPrintable(window.soundLostLabel->text());
    // No events have run since the first click, so Start is still enabled. Calling processEvents()
    // in between would disable it, and click() on a disabled button does nothing.
    window.cmdRec->click();
    EXPECT_FALSE(window.soundLostLabel->isVisible());
}

TEST_F(WindowTest, scratchFileLivesAsLongAsTheWindow)
{
    {
        Station station(m_capture);
        Form1 window(station);
        // The file is there as soon as the window is constructed, before it is shown, and goes on
        // close() rather than on destruction.
        EXPECT_TRUE(scratchExists());
        window.show();
        window.close();
        EXPECT_FALSE(scratchExists());
        // Holds although no measurement was started: closing the window closes the device
        // regardless.
        EXPECT_TRUE(m_capture.calls.endsWith(QStringLiteral("CloseDevice")));
    }
    // A file left by an earlier run is opened without being emptied, so its bytes are still there
    // while the window lives. Closing the window then removes it like one of its own.
    QFile existing(m_directory.filePath(QStringLiteral("~Record.tmp")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("old");
    existing.close();
    {
        Station station(m_capture);
        Form1 window(station);
        ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
        EXPECT_EQ(existing.readAll(), QByteArray("old"));
        existing.close();
        window.close();
    }
    EXPECT_FALSE(scratchExists());
}

TEST_F(WindowTest, fileExitClosesTheWindowAsTheCloseBoxDoes)
{
    Station station(m_capture);
    Form1 window(station);
    window.show();
    ASSERT_EQ(window.fileMenu()->actions(), QList<QAction *>{window.exitAction()});
    EXPECT_EQ(window.exitAction()->text(), QStringLiteral("終了(&X)"));
    window.Text7->setText(QStringLiteral("100"));
    window.cmdRec->click();
    // Triggered while a measurement is running, so the exit has to end that as well as close the
    // window.
    window.exitAction()->trigger();
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(scratchExists());
    EXPECT_TRUE(m_capture.calls.endsWith(QStringLiteral("CloseDevice")));
}

TEST_F(WindowTest, closingInTheMiddleOfASecondEndsEverythingCleanly)
{
    SimulatedTubeCapture tube(600.0, 5u, false);
    Station station(tube);
    Form1 window(station);
    window.show();
    window.Text7->setText(QStringLiteral("100"));
    window.cmdRec->click();
    // Waits for the first full second to be counted and then runs half a second more, so the close
    // falls inside the second one.
    ASSERT_TRUE(waitUntil([&] { return window.Text1->text() == QStringLiteral("1"); }, 10000));
    runEventsFor(500);

    window.close();
    EXPECT_FALSE(tube.IsCapturing());
    EXPECT_FALSE(scratchExists());
    // Nothing the component still has pending reaches the closed window.
    runEventsFor(1500);
    // 1.5 seconds are long enough for the interrupted second to have been completed, so a count
    // still at 1 shows that nothing arrived late.
    EXPECT_EQ(window.Text1->text(), QStringLiteral("1"));
}

TEST_F(WindowTest, secondWindowInSameDirectoryLeavesFirstScratchFile)
{
    Station firstStation(m_capture);
    Form1 first(firstStation);
    // The second window gets an input of its own, so the two share nothing but the directory and
    // the scratch file's name.
    FakeCapture otherCapture;
    {
        Station secondStation(otherCapture);
        Form1 second(secondStation);
        // The notice is looked for once events have run, not straight after construction.
        processEvents();
        auto *notice = second.findChild<QMessageBox *>();
        ASSERT_NE(notice, nullptr);
        EXPECT_TRUE(notice->text().contains(QStringLiteral("~Record.tmp")));
        second.close();
    }
    // The second window did not get the file, so closing it must leave the file to the first,
    // which removes it on its own close.
    EXPECT_TRUE(scratchExists());
    first.close();
    EXPECT_FALSE(scratchExists());
}

TEST(RecordFaultLanguage, theCommonReasonsAreTheWindowsOwnJapaneseAndTheRestIsSetApart)
{
    // The record's reasons sit inside the window's Japanese sentences: the common ones are its
    // own words, never the library's English; only what is typed as it is (a limit's name)
    // keeps its letters.
    const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
    // These names have to be typed exactly as they stand, so they are removed before the search
    // for Latin words. The pattern needs two letters in a row, so a single letter passes.
    const QStringList typed{QStringLiteral("ulimit"), QStringLiteral("LimitFSIZE"), QStringLiteral("LimitNOFILE")};
    std::vector<RecordFault> common;
    for (const int error : {ENOSPC, EDQUOT, EFBIG, EMFILE, ENFILE, ENOMEM, EROFS, EACCES, EIO})
        common.push_back(RecordFault::ofSystem(error));
    // SQLite's own codes as the driver gives them: busy, locked, no memory, read-only,
    // damaged, full, not a database, and an I/O error whose errno is the file-size limit.
    for (const char *code : {"5", "6", "7", "8", "11", "13", "26"})
        common.push_back(RecordFault::ofSql(QSqlError(QStringLiteral("some English"), QStringLiteral("Unable to fetch row"),
                                                      QSqlError::StatementError, QString::fromLatin1(code)),
                                            0));
    // 778 is 3 × 256 + 10: SQLite keeps the primary code, 10 for an I/O error, in the low byte and
    // the detail above it. The code does not tell why the write failed; the errno passed beside it
    // does.
    common.push_back(RecordFault::ofSql(
        QSqlError(QStringLiteral("disk I/O error"), QString(), QSqlError::StatementError, QStringLiteral("778")), EFBIG));
    for (const RecordFault &fault : common) {
        QString reason = fault.reason;
        for (const QString &name : typed)
            reason.remove(name);
        // An empty reason would pass the search for English words, so it is ruled out first.
        EXPECT_FALSE(reason.isEmpty());
        EXPECT_FALSE(word.match(reason).hasMatch()) << fault.reason.toStdString();
    }
    EXPECT_EQ(RecordFault::ofSql(QSqlError(QStringLiteral("disk I/O error"), QString(), QSqlError::StatementError,
                                           QStringLiteral("778")),
                                 EFBIG)
                  .kind,
              RecordFault::Kind::FileSizeLimit);
    // Anything else is quoted apart from the sentence, as the library said it.
    const RecordFault other = RecordFault::ofSql(
        QSqlError(QStringLiteral("no such function: x"), QString(), QSqlError::StatementError, QStringLiteral("1")), 0);
    // Code 1 is SQLite's general error, which has no wording of its own here. The library's text
    // is kept, set inside 「」 so that it stands apart from the Japanese sentence.
    EXPECT_EQ(other.kind, RecordFault::Kind::Other);
    EXPECT_TRUE(other.reason.contains(QStringLiteral("「no such function: x」"))) << other.reason.toStdString();
}

} // namespace

int main(int argc, char **argv)
{
    // Qt chooses its platform when the QApplication is constructed, so this must come first. The
    // offscreen platform lets the tests run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // As the program does: the window is in Japanese whatever the locale.
    if (!WindowLanguage::install(app))
        return 1;
    // Runs after QApplication has taken its own options out of argv, leaving gtest to pick its own
    // from the rest.
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
