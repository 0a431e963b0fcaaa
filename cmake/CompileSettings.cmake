# The compile settings every target of the project links: one place for the language level and the
# warnings. STRICT_WARNINGS (on in CI) turns every warning into an error and adds the ones that catch
# what review misses: a name that hides another, a C cast, a virtual hidden by an overload, a
# polymorphic class deleted through a base without a virtual destructor.
option(STRICT_WARNINGS "Fail on any warning, shadowed names and C casts included" OFF)

add_library(compile_settings INTERFACE)
target_compile_features(compile_settings INTERFACE cxx_std_20)
target_compile_options(compile_settings INTERFACE -Wall -Wextra)
if(STRICT_WARNINGS)
    target_compile_options(compile_settings INTERFACE
        -Werror -Wshadow -Wold-style-cast -Woverloaded-virtual -Wnon-virtual-dtor)
endif()
