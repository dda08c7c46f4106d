// Describing an output to the core and applying the core's configuration.
#include <tinyxml.h>

#include <algorithm>

#include "output/corvane_output.h"

std::unique_ptr<TiXmlElement> DescribeOutput(const CCorvaneOutput& output) {
    auto element = std::make_unique<TiXmlElement>("Output");
    element->SetAttribute("Name", output.Name);
    element->SetAttribute("MaxCount", output.MaxCount);
    TiXmlElement tour("Tour");
    tour.SetAttribute("Count", output.TourCount);
    tour.SetAttribute("Dwell", output.Dwell);
    for (std::int32_t number : output.TourInputs) {
        TiXmlElement input("Input");
        input.SetAttribute("Number", number);
        tour.InsertEndChild(input);
    }
    element->InsertEndChild(tour);
    return element;
}

void ConfigureOutput(CCorvaneOutput& output, const TiXmlElement& element) {
    if (const std::string* name = element.Attribute(std::string("Name"))) output.Name = *name;
    const TiXmlElement* tour = element.FirstChildElement("Tour");
    if (tour == nullptr) return;
    int count = 0;
    if (tour->QueryIntAttribute("Count", &count) == TIXML_SUCCESS) {
        // Above MaxCount first, then below 1: an output whose MaxCount is
        // below 1 still tours one input.
        if (count > output.MaxCount) count = output.MaxCount;
        if (count < 1) count = 1;
        output.TourCount = count;
    }
    int dwell = 0;
    if (tour->QueryIntAttribute("Dwell", &dwell) == TIXML_SUCCESS) {
        output.Dwell = std::clamp(dwell, 1000, 60000);
    }
    output.TourInputs.clear();
    for (const TiXmlElement* input = tour->FirstChildElement("Input"); input != nullptr;
         input = input->NextSiblingElement("Input")) {
        int number = 0;
        if (input->QueryIntAttribute("Number", &number) == TIXML_SUCCESS) {
            output.TourInputs.push_back(number);
        }
    }
    // The next pass takes a new page at once; TourIndex is kept.
    output.TourStepTime = 0;
}
