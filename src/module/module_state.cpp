#include "module/module_state.h"

#include <tinyxml.h>

#include "board/corvane_board.h"

pt::tobjlist<CCorvaneBoard> BoardList(true);
pt::tobjlist<TiXmlNode> DeviceConfigList(true);
