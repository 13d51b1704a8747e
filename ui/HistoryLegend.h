#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <vector>

// The history charts' legend, in one line above them: what the lines, the shading, the dashed
// bin, the green dashed line and an empty stretch mean, each beside a sample of how it is drawn.
class HistoryLegend : public QWidget
{
    Q_OBJECT

public:
    enum class Sample { Line, Band, OpenBin, RunStart, Gap };
    struct Entry
    {
        Sample sample;
        QColor colour;
        QString text;
    };

    // The lines of the two charts in their colours, then the rest in the first's.
    HistoryLegend(const QColor &countRateColour, const QColor &doseColour, QWidget *parent = nullptr);

    const std::vector<Entry> &entries() const { return m_entries; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    static constexpr int sampleWidth = 22;
    static constexpr int gapAfterSample = 5;
    static constexpr int gapAfterEntry = 16;

    std::vector<Entry> m_entries;
};
