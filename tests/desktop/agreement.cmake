# SPDX-License-Identifier: MIT
# Checks that the metainfo file agrees with what it describes: the menu
# entry's name, file, categories and icon (and the icon at 128 pixels in the
# build), the README's screenshots (same files, same order, the sizes it
# gives them) and the package the README tells how to install; and that the
# menu entry and the metainfo say in Spanish all they say in English.
# Run with cmake -P; METAINFO, DESKTOP_ENTRY, APP_ID, README, SCREENSHOTS,
# ICONS (the build's hicolor folder) and VERSION name what is compared.
# Reports one disagreement: what is compared, what was found, what was wanted.
function(expect_equal what got wanted)
  if(NOT "${got}" STREQUAL "${wanted}")
    message(SEND_ERROR "${what}: got '${got}', wanted '${wanted}'")
  endif()
endfunction()

# The text of the first element `tag` in `xml`.
function(element_text xml tag variable)
  string(REGEX MATCH "<${tag}[^>]*>([^<]*)</${tag}>" match "${xml}")
  set(${variable} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

# Width and height of a PNG file, from its header.
function(png_size path variable)
  file(READ ${path} header OFFSET 16 LIMIT 8 HEX)
  string(SUBSTRING ${header} 0 8 width)
  string(SUBSTRING ${header} 8 8 height)
  math(EXPR width "0x${width}")
  math(EXPR height "0x${height}")
  set(${variable} "${width}x${height}" PARENT_SCOPE)
endfunction()

file(READ ${METAINFO} metainfo)
file(READ ${DESKTOP_ENTRY} entry)
file(READ ${README} readme)

string(REGEX MATCH "\nName=([^\n]*)" match "${entry}")
element_text("${metainfo}" name name)
expect_equal("the metainfo's name and the menu entry's Name" "${name}" "${CMAKE_MATCH_1}")
element_text("${metainfo}" launchable launchable)
expect_equal("the metainfo's launchable and the installed menu entry" "${launchable}" "${APP_ID}.desktop")

# Screenshots in the README's order, and in the metainfo's with the sizes it gives.
string(REGEX MATCHALL "\\(docs/screenshots/[^)]+\\.png\\)" shown "${readme}")
string(REGEX REPLACE "\\(docs/screenshots/([^)]+)\\)" "\\1" shown "${shown}")
if(NOT shown)
  message(SEND_ERROR "the README shows no screenshot from docs/screenshots/")
endif()
string(REGEX MATCHALL "<image[^>]*>[^<]*</image>" images "${metainfo}")
set(listed)
foreach(image IN LISTS images)
  string(REGEX MATCH "width=\"([0-9]+)\" height=\"([0-9]+)\"[^>]*>[^<]*/([^/<]+)</image>" match "${image}")
  set(file ${CMAKE_MATCH_3})
  list(APPEND listed ${file})
  if(EXISTS ${SCREENSHOTS}/${file})
    png_size(${SCREENSHOTS}/${file} size)
    expect_equal("the size of ${file}" "${size}" "${CMAKE_MATCH_1}x${CMAKE_MATCH_2}")
  else()
    message(SEND_ERROR "the metainfo shows ${file}, which is not in ${SCREENSHOTS}")
  endif()
endforeach()
expect_equal("the metainfo's screenshots and the README's" "${listed}" "${shown}")

# The menu entry's value of a key, or "" when it has none.
function(entry_value entry key variable)
  string(REGEX MATCH "\n${key}=([^\n]*)" match "${entry}")
  set(${variable} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

# The number of times `pattern` matches in `text`.
function(count_matches text pattern variable)
  string(REGEX MATCHALL "${pattern}" matches "${text}")
  list(LENGTH matches count)
  set(${variable} ${count} PARENT_SCOPE)
endfunction()

entry_value("${entry}" "Categories" categories)
string(REGEX MATCHALL "<category>[^<]*</category>" listed_categories "${metainfo}")
string(REGEX REPLACE "</?category>" "" listed_categories "${listed_categories}")
expect_equal("the metainfo's categories and the menu entry's" "${listed_categories};" "${categories}")

# The theme icon the menu entry names, and the 128-pixel one the metainfo gives.
entry_value("${entry}" "Icon" icon)
string(REGEX MATCH "<icon type=\"stock\">([^<]*)</icon>" match "${metainfo}")
expect_equal("the metainfo's stock icon and the menu entry's Icon" "${CMAKE_MATCH_1}" "${icon}")
string(REGEX MATCH "<icon type=\"remote\" width=\"([0-9]+)\" height=\"([0-9]+)\">[^<]*/([^/<]+)</icon>" match
       "${metainfo}")
expect_equal("the metainfo's remote icon" "${CMAKE_MATCH_1}x${CMAKE_MATCH_2} ${CMAKE_MATCH_3}" "128x128 ${icon}.png")
set(icon_128 ${ICONS}/128x128/apps/${icon}.png)
if(EXISTS ${icon_128})
  png_size(${icon_128} size)
  expect_equal("the size of ${icon_128}" "${size}" "128x128")
else()
  message(SEND_ERROR "the build holds no 128-pixel icon ${icon_128}")
endif()

# Spanish beside English: each key of the menu entry that people read, and
# the summary, every paragraph, list item and caption of the metainfo (the
# release notes aside).
foreach(key Name GenericName Comment Keywords)
  entry_value("${entry}" "${key}" english)
  entry_value("${entry}" "${key}\\[es\\]" spanish)
  if(english AND NOT spanish)
    message(SEND_ERROR "the menu entry has ${key} but no ${key}[es]")
  endif()
endforeach()
string(REGEX REPLACE "<releases>.*</releases>" "" described "${metainfo}")
foreach(tag summary p li caption)
  count_matches("${described}" "<${tag}>" english)
  count_matches("${described}" "<${tag} xml:lang=\"es\">" spanish)
  if(english EQUAL 0)
    message(SEND_ERROR "the metainfo has no <${tag}> element")
  endif()
  expect_equal("the metainfo's Spanish <${tag}> elements beside its English ones" "${spanish}" "${english}")
endforeach()

string(FIND "${readme}" "korvast_${VERSION}_amd64.deb" at)
if(at EQUAL -1)
  message(SEND_ERROR "the README does not name the package of this version, korvast_${VERSION}_amd64.deb")
endif()
