// What every family of instruction handlers includes.
#pragma once

#include <cstdint>

#include "cpu/alu.h"
#include "cpu/conditions.h"
#include "cpu/effective_address.h"
#include "cpu/insn_form.h"
#include "cpu/newcpu.h"
#include "cpu/registers.h"
#include "memory/memory.h"
