#include "output/output_captions.h"

void RefreshOverlays(std::uint8_t boardIndex, const pt::tobjlist<CCorvaneInput>& inputs,
                     CCorvaneOutput& output, std::uint8_t port,
                     const std::vector<std::int32_t>& page, std::int32_t columns,
                     pt::datetime nowLocal) {
    // The caption step of the service pass. Captions are not drawn yet: the
    // overlays of the port stay as the board connection left them.
    (void)boardIndex;
    (void)inputs;
    (void)output;
    (void)port;
    (void)page;
    (void)columns;
    (void)nowLocal;
}
