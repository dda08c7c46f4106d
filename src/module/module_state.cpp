#include "module/module_state.h"

#include <tinyxml.h>

#include "board/corvane_board.h"

std::atomic<EventCallbackFn> EventCallback{nullptr};
std::atomic<bool> ClosingFlag{false};
VideoStandard DefaultVideoStandard = VideoStandard::PAL;
pt::tobjlist<CCorvaneBoard> BoardList(true);
pt::tobjlist<TiXmlNode> DeviceConfigList(true);
