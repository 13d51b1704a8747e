/*
 * Checks the plot of one buffer of samples, first as an image and then as a window. The first
 * tests call WavePlot::render directly and compare single pixels with positions worked out in
 * twips. The later ones click through Form1 with a fake capture device that hands over buffers on
 * demand: with Check1 ticked, the next buffer is counted, drawn in Form2 and followed by a stop.
 */
#include "FakeCapture.h"
#include "TestSupport.h"
#include "Form1.h"
#include "Form2.h"
#include "WavePlot.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace {

const QColor background = WavePlot::surfaceColour;
const QColor foreground = WavePlot::inkColour;
const QColor red(255, 0, 0);
const QColor blue(0, 0, 255);
constexpr double dpi = 96.0; // 15 twips to the pixel

// A sample level v lies v × 8 twips below the top edge, so callers pass level × 8. Level 27 is 216
// twips, or 14.4 pixels at 96 dpi, which is row 14.
int rowOf(int twips)
{
    return WavePlot::toPixel(twips, dpi);
}

TEST(WavePlot, levelsAndSamplesLieOnOneScale)
{
    // 128 is the flat middle of the trace. Point n is sample 2n − 1 and lies n twips from the
    // left, so the two disturbed samples touch only columns 0 and 100.
    std::vector<std::uint8_t> samples(22050, 128);
    samples[1] = 0;        // point 1, at x = 1 twip
    samples[3001] = 255;   // point 1,501, at x = 1,501 twips
    const QImage image = WavePlot::render(samples, 30, 3, dpi, background, foreground);
    ASSERT_EQ(image.size(), QSize(721, 173));

    // With T = 30 and D = 3, the red line lies at T − D = 27 and the blue one at T + D = 33.
    EXPECT_EQ(image.pixelColor(0, rowOf(27 * 8)), red);
    EXPECT_EQ(image.pixelColor(400, rowOf(27 * 8)), red);
    EXPECT_EQ(image.pixelColor(400, rowOf(33 * 8)), blue);
    EXPECT_EQ(image.pixelColor(720, rowOf(33 * 8)), blue); // 11,024.5 twips lies past the right edge
    EXPECT_EQ(image.pixelColor(0, 0), foreground);          // a dip to 0 touches the top edge
    EXPECT_EQ(image.pixelColor(WavePlot::toPixel(1501, dpi), rowOf(255 * 8)), foreground);
    EXPECT_EQ(image.pixelColor(300, rowOf(128 * 8)), foreground);
    // Column 300 is 4,500 twips, well away from both disturbed points; between the level lines and
    // the flat trace nothing may be drawn.
    EXPECT_EQ(image.pixelColor(300, rowOf(100 * 8)), background);
}

TEST(WavePlot, linesEndAtHalfTheLastIndex)
{
    const QImage image = WavePlot::render(std::vector<std::uint8_t>(3001, 128), 30, 3, dpi, background,
                                          foreground);
    // L = 3,000: the lines end at 1,500 twips, pixel 100.
    EXPECT_EQ(image.pixelColor(100, rowOf(27 * 8)), red);
    // Pixel 101 stands for 1,515 twips, just past the end, so the line follows the number of
    // samples and not the width of the image.
    EXPECT_EQ(image.pixelColor(101, rowOf(27 * 8)), background);
}

TEST(WavePlot, levelsBeforeAnyCountedBufferLieOnTheTopEdge)
{
    const QImage image = WavePlot::render(std::vector<std::uint8_t>(22050, 128), 0, 0, dpi, background,
                                          foreground);
    // Both lines on row 0; the blue one is drawn last.
    EXPECT_EQ(image.pixelColor(500, 0), blue);
    EXPECT_EQ(image.pixelColor(500, 1), background);
}

TEST(WavePlot, levelsFarOutsideTheRangeStayOffTheDrawing)
{
    // (T ∓ D) × 8 leaves 16 bits: neither line may wrap onto the plot.
    const QImage image = WavePlot::render(std::vector<std::uint8_t>(22050, 128), 30000, 5000, dpi,
                                          background, foreground);
    // The red line belongs at 25,000 × 8 = 200,000 twips, about row 13,333, and the blue one lower
    // still. The image is far shorter, so no row of this column may show either colour.
    for (int row = 0; row < image.height(); ++row) {
        EXPECT_NE(image.pixelColor(500, row), red) << row;
        EXPECT_NE(image.pixelColor(500, row), blue) << row;
    }
}

// The test box on the measurement window, with a fake component.
class TestPlotFlow : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_directory.isValid());
        m_station = std::make_unique<Station>(m_capture);
        m_window = std::make_unique<Form1>(*m_station);
        m_window->Text7->setText(QStringLiteral("100"));
    }
    // The plot window does not die with the measurement window, so it has to be deleted here, and
    // before the reset, while m_window can still be asked for it.
    void TearDown() override
    {
        if (m_window->testWindow())
            delete m_window->testWindow();
        m_window.reset();
    }
    // Handling the pending events lets whatever the click has queued run before a test returns the
    // first buffer.
    void start()
    {
        m_window->cmdRec->click();
        QCoreApplication::processEvents();
    }

    // Members are destroyed in reverse order, so the window goes before the station it uses, and
    // the station before the capture device.
    WorkingDirectory m_directory;
    FakeCapture m_capture;
    std::unique_ptr<Station> m_station;
    std::unique_ptr<Form1> m_window;
};

TEST_F(TestPlotFlow, tickedBoxPlotsNextBufferStopsAndIgnoresTheRest)
{
    start();
    m_capture.returnBuffer(0, secondWithPulses(2));
    EXPECT_EQ(m_window->testWindow(), nullptr);

    m_window->Check1->setChecked(true);
    // Emptied so that the list compared below holds the calls for this one buffer: it is read and
    // queued again before the capture is stopped.
    m_capture.calls.clear();
    m_capture.returnBuffer(1, secondWithPulses(1));
    Form2 *plot = m_window->testWindow();
    ASSERT_NE(plot, nullptr);
    EXPECT_TRUE(plot->isVisible());
    EXPECT_EQ(plot->windowTitle(), QStringLiteral("Form2"));
    EXPECT_EQ(m_capture.calls, QStringList({"ReadBuffer 1 22050", "QueueBuffer 1", "StopCapture"}));
    EXPECT_EQ(m_window->Text1->text(), QStringLiteral("2"));
    EXPECT_EQ(plot->drawing().pixelColor(0, 0), WavePlot::inkColour);

    m_capture.calls.clear();
    // A buffer that arrives after the stop is neither read nor counted: Text2 stays at 2 + 1 = 3
    // instead of rising to 7.
    m_capture.returnBuffer(2, secondWithPulses(4));
    EXPECT_TRUE(m_capture.calls.isEmpty());
    EXPECT_EQ(m_window->Text1->text(), QStringLiteral("2"));
    EXPECT_EQ(m_window->Text2->text(), QStringLiteral("3"));

    // The drawing is painted from the image, so it is there whenever the window repaints.
    const QImage painted = plot->grab().toImage();
    // The row comes from the window's own resolution, as the screen need not have the 96 dpi used
    // for the images above.
    EXPECT_EQ(painted.pixelColor(300, WavePlot::toPixel(27 * 8, plot->logicalDpiY())), red);
    // The box stays ticked after the stop, which is why a later start plots its first buffer
    // again.
    EXPECT_TRUE(m_window->Check1->isChecked());
}

TEST_F(TestPlotFlow, untickingBeforeTheNextBufferPreventsPlotAndStop)
{
    start();
    m_window->Check1->setChecked(true);
    // The box counts as it stands when a buffer arrives; ticking it alone neither opens a window
    // nor stops anything.
    m_window->Check1->setChecked(false);
    m_capture.calls.clear();
    m_capture.returnBuffer(0, secondWithPulses(1));
    EXPECT_EQ(m_window->testWindow(), nullptr);
    EXPECT_FALSE(m_capture.calls.contains(QStringLiteral("StopCapture")));
}

TEST_F(TestPlotFlow, nextStartPlotsItsFirstBufferAndClearsThePreviousPlot)
{
    m_window->Check1->setChecked(true);
    start();
    std::vector<std::uint8_t> deep(22050, 128);
    // The dip puts ink in the top left corner. The flat buffer of the second run must leave that
    // corner without ink, which proves the old trace was cleared.
    deep[1] = 0;
    m_capture.returnBuffer(0, deep);
    Form2 *plot = m_window->testWindow();
    ASSERT_NE(plot, nullptr);
    const QColor ink = WavePlot::inkColour;
    EXPECT_EQ(plot->drawing().pixelColor(0, 0), ink);
    QCoreApplication::processEvents();

    start();
    EXPECT_EQ(m_window->Text1->text(), QStringLiteral("0"));
    m_capture.calls.clear();
    m_capture.returnBuffer(1, std::vector<std::uint8_t>(22050, 128));
    EXPECT_EQ(m_window->testWindow(), plot); // one instance
    EXPECT_NE(plot->drawing().pixelColor(0, 0), ink);
    EXPECT_EQ(m_window->Text1->text(), QStringLiteral("1"));
    EXPECT_TRUE(m_capture.calls.contains(QStringLiteral("StopCapture")));
}

TEST_F(TestPlotFlow, shortBufferIsPlottedOnTheTopEdge)
{
    m_window->Check1->setChecked(true);
    start();
    m_capture.returnBuffer(0, std::vector<std::uint8_t>(100, 128));
    Form2 *plot = m_window->testWindow();
    ASSERT_NE(plot, nullptr);
    const QColor ink = WavePlot::inkColour;
    // 100 samples would reach only about 50 twips, some three pixels, yet there is ink at column
    // 200: the trace lies at level 0 there, not at the samples' 128.
    EXPECT_EQ(plot->drawing().pixelColor(200, 0), ink);
    EXPECT_NE(plot->drawing().pixelColor(200, WavePlot::toPixel(128 * 8, plot->logicalDpiY())), ink);
}

TEST_F(TestPlotFlow, plotWindowOutlivesTheMeasurementWindow)
{
    m_window->Check1->setChecked(true);
    start();
    m_capture.returnBuffer(0, secondWithPulses(1));
    // A QPointer turns null when its object is deleted, so the check after the reset shows that
    // the plot really survived.
    QPointer<Form2> plot = m_window->testWindow();
    ASSERT_TRUE(plot);
    m_window->close();
    m_window.reset();
    EXPECT_TRUE(plot);
    EXPECT_TRUE(plot->isVisible());
    // TearDown uses m_window without a null check, so a new station and window are put in place.
    // The old plot was opened by the window now gone and is deleted by hand.
    m_station = std::make_unique<Station>(m_capture);
    m_window = std::make_unique<Form1>(*m_station);
    delete plot.data();
}

} // namespace
