// Defaults of the settings "Namespace" and "FaultNamespace": the namespace
// URIs of the business service's elements and of its fault details.
#pragma once

namespace kx {

inline constexpr char kDefaultTargetNamespace[] = "http://hsm.kxcard/callBusiness";
inline constexpr char kDefaultFaultNamespace[] = "http://sql.java";

}  // namespace kx
