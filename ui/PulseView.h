#pragma once

#include "PulseGallery.h"

#include <QColor>
#include <QWidget>

#include <optional>

class MeasurementSession;
class QPainter;

// The pulse view for tuning the detector, following the live sound: every pulse of the last few
// dozen, counted or not, overlaid sample by sample and aligned where it leaves its local
// baseline, in one ink for the pulses the detector counted and another for those it missed,
// with both levels drawn and the noise band shaded; below, a histogram of the pulses' depths and
// one of the times between them. Above, in words, how many pulses there were and how many were
// counted. Levels run downwards as in the test plot (0 at the top).
class PulseView : public QWidget
{
    Q_OBJECT

public:
    // The band's shading and the pulses' inks, for anyone who looks at the picture.
    static inline const QColor noiseBandColour{205, 222, 255};
    static inline const QColor countedColour{0, 0, 0, 90};
    static inline const QColor missedColour{235, 120, 0, 170};

    explicit PulseView(MeasurementSession &session, QWidget *parent = nullptr);

    const PulseGallery &gallery() const { return m_gallery; }
    // Where the overlay lies in the window, and the row of a level and the column of a trace's
    // sample (0 … traceLength − 1) in it.
    QRect overlayArea() const;
    int rowOfLevel(int level) const;
    int columnOfSample(int sample) const;
    // The lines above the picture: what the counts count, and what to do about missed pulses.
    QString countsText() const;
    QString adviceText() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // What the counts run from.
    enum class Since { Opened, Started, InversionChanged };

    void startOver(Since since);
    void drawLegend(QPainter &painter, const QRect &line) const;
    void drawOverlay(QPainter &painter, const QRect &area) const;
    void drawDepths(QPainter &painter, const QRect &area) const;
    void drawIntervals(QPainter &painter, const QRect &area) const;

    PulseGallery m_gallery;
    Since m_since = Since::Opened;
    // The detector's sampling step for the second about to arrive, from its reading.
    std::int16_t m_sampleStep = 1;
    std::optional<bool> m_inverted;
};
