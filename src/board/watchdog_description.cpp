// The board's watchdog as advertised in the module description.
#include <memory>

#include <tinyxml.h>
#include "board/corvane_board.h"

std::unique_ptr<TiXmlElement> CCorvaneBoard::DescribeWatchdog() const {
    auto element = std::make_unique<TiXmlElement>("Watchdog");
    element->SetAttribute("Source", Name);
    element->SetAttribute("Enabled", WatchdogEnabled ? 1 : 0);
    // The core's kick period is what the board watchdog is refreshed at;
    // 10 is the time-out the module advertises for it.
    element->SetAttribute("Timeout", 10);
    return element;
}
