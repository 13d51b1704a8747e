#pragma once

#include "Recorder.h"
#include "TestSupport.h"

#include <memory>

// Has `recorder` write what it holds, on its own thread, and waits until it has (or has found
// that it cannot), as a test that reads the record next needs. False when it did not answer.
inline bool commitAndWait(Recorder &recorder, int milliseconds = 20'000)
{
    const auto done = std::make_shared<bool>(false);
    recorder.commit([done] { *done = true; });
    return waitUntil([done] { return *done; }, milliseconds);
}
