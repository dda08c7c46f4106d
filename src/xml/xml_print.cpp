// xml_print.cpp - file and core print formats over TiXmlPrinter.
#include "xml/xml_print.h"

std::string PrintXmlForFile(const TiXmlNode& node) {
    TiXmlPrinter printer;  // defaults: indent "    ", line break "\n"
    node.Accept(&printer);
    return printer.Str();
}

std::string PrintXmlForCore(const TiXmlNode& node) {
    TiXmlPrinter printer;
    printer.SetStreamPrinting();
    node.Accept(&printer);
    return printer.Str();
}
