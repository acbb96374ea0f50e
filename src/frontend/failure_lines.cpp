#include "frontend/failure_lines.hpp"

namespace vanectl {

int PrintFailure(Console& console, const Error& error) {
  if (const contextError* context = error.AsContext()) {
    console.PrintLine(context->Error());
    return context->GetContext();
  }
  console.PrintLine("Error has occured, try to restart the app ");
  console.PrintLine("If problem persists - contact support");
  return kGenericFailureCode;
}

}  // namespace vanectl
