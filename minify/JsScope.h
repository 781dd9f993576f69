// Scopes of a parsed script: every declaration (var, let, const, function,
// class, parameters, catch parameters, imports) becomes a symbol of the
// scope it lives in (var and sloppy block functions hoisted to their
// function), and every reference is resolved to its symbol or left free (a
// global). Labels are a namespace of their own: symbols of no scope.
//
// A symbol is pinned (must keep its name) when a direct eval may see it,
// when a reference to it passes through a `with`, when it is exported, when
// it is named `arguments`, and when it lives in a script's global scope
// (the page's other scripts share that scope).
#pragma once

#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "minify/JsParser.h"

namespace larkspan::minify {

struct TJsScopeInfo {
  // Names that references leave unresolved (globals) and names of pinned
  // symbols: no renamed symbol may take one.
  std::unordered_set<std::string_view> Taken;
  // Labels, a namespace of their own: one symbol each, Slot being how many
  // labels of the same function enclose it; a Break or Continue that names
  // a label has its Sym.
  std::vector<TJsSymbol*> Labels;
  // Where a symbol is named with escapes: the symbol and the name as written.
  std::vector<std::pair<const TJsSymbol*, std::string_view>> Escaped;
  // A jump to a label that does not enclose it, or a label inside one of the
  // same name: errors that renamed labels could make go, so none is renamed.
  bool LabelsKept = false;
};

// Builds the scopes of Program (parsed from Text): sets Program.TopScope,
// every symbol, and Sym of every Ident that is a binding or a reference.
void BuildJsScopes(TJsProgram& Program, std::string_view Text, TJsScopeInfo& Info);

}  // namespace larkspan::minify
