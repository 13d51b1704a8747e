#pragma once

#include <QString>

// What an input is, in full, for the record to say which input a run measured from: the
// sound server's input by id and description, the replayed file's path, the simulated tube's
// rate and seed. An input implements it beside CaptureComponent, whose label is only a caption.
class InputDescription
{
public:
    virtual ~InputDescription() = default;
    // "" while it is not known yet (the sound card's input before OpenDevice chooses it).
    virtual QString inputDescription() const = 0;
};
