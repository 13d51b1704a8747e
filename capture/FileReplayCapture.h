#pragma once

#include "BufferedCapture.h"
#include "InputDescription.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

// Replays a sound file (any format libsndfile reads) as if it were the live input.
//
// The file is streamed, never loaded whole. Unsigned 8-bit mono 22,050 Hz PCM passes
// through byte for byte; anything else is reduced to its first channel, scaled to 0–255
// (u8 = clamp(round(f·128) + 128, 0, 255), exact for 8-bit data) and resampled to
// 22,050 Hz. Every OpenDevice starts again at the beginning; at the end of the file the
// last partial second comes back as one short buffer and capture stops by itself.
class FileReplayCapture : public BufferedCapture, public InputDescription
{
    Q_OBJECT

public:
    // Sample rates accepted in a file, in Hz; anything else is taken as a damaged header.
    static constexpr int MinFileSampleRate = 1000;
    static constexpr int MaxFileSampleRate = 768000;

    // path: the file's name as the file system's bytes (QFile::encodeName of a QString, or
    // a command-line argument as given). fast: replay a second as soon as a buffer is queued
    // instead of one second per second.
    FileReplayCapture(const QByteArray &path, bool fast, QObject *parent = nullptr);
    ~FileReplayCapture() override;

    // Empty when the file can be replayed; otherwise why not, naming the file. Known right
    // after construction, so a caller can refuse the file before opening anything.
    QString openError() const;

    QString sourceLabel() const override;
    SourceKind sourceKind() const override { return SourceKind::Replay; }
    // The file's absolute path, its bytes shown as the file system's encoding reads them.
    QString inputDescription() const override;

protected:
    QString openSource() override;
    void closeSource() override;
    qint64 produce(std::uint8_t *out, qint64 maxSamples) override;

private:
    class Stream;

    const QByteArray m_path;
    // Made absolute where the path was given, as the program never changes its directory.
    QString m_absolutePath;
    QString m_openError;
    std::unique_ptr<Stream> m_stream;
};
