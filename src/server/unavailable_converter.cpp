/*
 * Settings and output folder go unused and nothing is converted: each input gets a result with the
 * same failure, so the returned list matches the inputs in number and order.
 */
#include "server/unavailable_converter.h"

namespace pravel {

std::vector<DocumentResult> UnavailableConverter::convert(const DocumentSettings&,
                                                          const std::vector<Input>& inputs,
                                                          const std::filesystem::path&) {
    std::vector<DocumentResult> results(inputs.size());
    for (DocumentResult& result : results) {
        result.status = kExitNoOffice;
        result.cause = "no-office";
        result.reason = "no office is available";
    }
    return results;
}

}  // namespace pravel
