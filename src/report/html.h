// The escaping of everything the report page carries: one rule for HTML
// (element text and attribute values alike) and one for the JSON of the
// charts' data, which sits inside a <script> element.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace pelk::report {

// Text made safe inside HTML elements and attribute values: & < > " ' as
// character references; control characters (but tab) of a damaged file as
// U+FFFD, since they would only garble the page.
std::string html_escape(std::string_view s);

// An opening tag whose attribute values are escaped:
// open_tag("a", {{"href", "#chart-cpu"}}) is <a href="#chart-cpu">.
using html_attributes = std::initializer_list<std::pair<std::string_view, std::string_view>>;
std::string open_tag(std::string_view name, html_attributes attributes);

// A JSON string literal that is also safe inside a <script> element.
std::string json_string(std::string_view s);
// A number as the page's data carries it: null for NaN, at most two decimals.
std::string json_number(double v);

} // namespace pelk::report
