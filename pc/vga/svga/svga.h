// SVGA chipsets: one model at a time on top of the VGA and its BIOS.
#pragma once

#include <optional>
#include <string_view>

#include "pc/machine.h"

namespace pc::vga::svga {

enum class Model {
    none,  // a plain VGA
    ati,
    everex,
    everex_trident,  // an Everex board with a Trident chip
    trident,
    video7,
    paradise,
    chips,
    et3000,
    et4000,
    ahead_a,
    ahead_b,
    cirrus,  // answers the extension test only: no vendor mode, no banks
};

struct ModelName {
    Model model;
    std::string_view name;
};

// The names the settings use.
inline constexpr ModelName kModelNames[] = {
    {Model::none, "none"},         {Model::ati, "ati"},
    {Model::everex, "everex"},     {Model::everex_trident, "everex-trident"},
    {Model::trident, "trident"},   {Model::video7, "video7"},
    {Model::paradise, "paradise"}, {Model::chips, "chips"},
    {Model::et3000, "et3000"},     {Model::et4000, "et4000"},
    {Model::ahead_a, "aheada"},    {Model::ahead_b, "aheadb"},
    {Model::cirrus, "cirrus"},
};

std::optional<Model> model_named(std::string_view name);
std::string_view name_of(Model model);

// Adds the chipset to a machine that has its VGA and video BIOS already.
void install(Machine& machine, Model model);

}  // namespace pc::vga::svga
