/*
 * Feeds made-up server answers to the functions that judge them after an upload. addAnswerFailure
 * looks for failed files and words a failure, addedRefs lists the packages an answer says were
 * added, and packagesNotAsUploaded compares such names with the uploaded files; isPackageRef
 * checks the form of one name. They cover different ground: an answer that is no JSON shows no
 * failure to the first, yet the third reports it as zero packages added. An empty error text means
 * that nothing was found wrong.
 */
#include "requests/add_uploaded_files.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "util/limits.h"
#include "util/quote.h"

namespace debpublish {
namespace {

struct AnswerCase {
  std::string answer;
  std::string failure;
};

// One secret is hidden in all the groups of cases, so "s3cret" in an answer must come out as "***"
// whether it stands in a plain warning or in a conflict.
void expectFailures(std::initializer_list<AnswerCase> cases) {
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.answer);
    EXPECT_EQ(addAnswerFailure(c.answer, Redactor({"s3cret"})), c.failure);
  }
}

TEST(AddUploadedFiles, AnswerWithFailedFilesGivesWarnings) {
  // Where there are warnings, they are shown in place of the file names and joined by "; ", so
  // "a.deb" and "b.deb" do not appear in the second text.
  expectFailures({
      {R"({"FailedFiles":["/srv/upload/hello-1.0-1/hello_1.0-1_amd64.deb"],"Report":{)"
       R"("Warnings":["Unable to process hello_1.0-1_amd64.deb: unexpected end of file"],)"
       R"("Added":[],"Removed":[]}})",
       "server added nothing: Unable to process hello_1.0-1_amd64.deb: unexpected end of file"},
      {R"({"FailedFiles":["a.deb","b.deb"],"Report":{"Warnings":["first","second"]}})",
       "server added nothing: first; second"},
  });
}

TEST(AddUploadedFiles, AConflictWithAPackageOfTheSameVersionSaysWhatToDo) {
  const std::string kAdvice =
      " with other content: raise the version, or set PLUGIN_REPLACE=true to replace it";
  // What follows "conflict in package " is taken as the package, up to the end of the warning. A
  // conflict outranks the rest: in the second case "unable to read c.deb" is dropped, and the
  // added "d_1_all" does not turn the text into "only some files". Quoting and the cut to 512
  // bytes apply to the package names alone, so the advice after them stays whole. With an empty
  // FailedFiles even a conflict warning is no failure.
  expectFailures({
      {R"({"FailedFiles":["/srv/upload/hello-1.0-1/hello_1.0-1_amd64.deb"],"Report":{)"
       R"("Warnings":["Unable to add package to repo hello_1.0-1_amd64: conflict in package )"
       R"(hello_1.0-1_amd64"],"Added":[],"Removed":[]}})",
       "the repository already holds hello_1.0-1_amd64" + kAdvice},
      {R"({"FailedFiles":["a.deb","b.deb"],"Report":{"Warnings":[)"
       R"("Unable to add package to repo a_1_all: conflict in package a_1_all",)"
       R"("unable to read c.deb","x: conflict in package b_2_amd64"],"Added":["d_1_all added"]}})",
       "the repository already holds a_1_all, b_2_amd64" + kAdvice},
      {R"({"FailedFiles":["a.deb"],"Report":{"Warnings":["conflict in package a\tb s3cret"]}})",
       R"(the repository already holds "a\tb ***")" + kAdvice},
      {R"({"FailedFiles":["a.deb"],"Report":{"Warnings":["conflict in package )" +
           std::string(5000, 'p') + R"("]}})",
       "the repository already holds " + std::string(512, 'p') + kAdvice},
      {R"({"FailedFiles":[],"Report":{"Warnings":["conflict in package a_1_all"]}})", ""},
  });
}

TEST(AddUploadedFiles, ReadsWhatALongAnswerShowsWhereverItStands) {
  // Each warning in this text is followed by a comma, so an answer has to put one more item after
  // it to stay valid JSON.
  std::string warnings;
  std::string listed;  // the warnings as the failure lists them
  for (int i = 0; i < 20000; ++i) {
    const std::string warning = "unable to read notes-" + std::to_string(i);
    warnings += "\"" + warning + "\",";
    listed += (listed.empty() ? "" : "; ") + warning;
  }
  // The conflict is found although it stands behind 20,000 other warnings, and the failed files
  // count although they come after the report. When a member is given twice the later one replaces
  // the earlier: a second, empty FailedFiles leaves no failure, and a second Report shows "y"
  // without "x". The listing expected in the second case omits the final "w" because the cut falls
  // long before it.
  const struct {
    const char* name;
    std::string answer;
    std::string failure;
  } cases[] = {
      {"a conflict after 20,000 warnings",
       R"({"FailedFiles":["a.deb"],"Report":{"Warnings":[)" + warnings +
           R"("x: conflict in package a_1_all"]}})",
       "the repository already holds a_1_all with other content: raise the version, or set "
       "PLUGIN_REPLACE=true to replace it"},
      {"20,000 warnings before the failed files",
       R"({"Report":{"Warnings":[)" + warnings + R"("w"]},"FailedFiles":["a.deb"]})",
       "server added nothing: " + std::string(clippedToMessageLength(listed))},
      {"failed files given twice", R"({"FailedFiles":["a.deb"],"FailedFiles":[]})", ""},
      {"the report given twice",
       R"({"Report":{"Warnings":["x"]},"FailedFiles":["a.deb"],"Report":{"Warnings":["y"]}})",
       "server added nothing: y"},
      {"warnings given twice",
       R"({"FailedFiles":["a.deb"],"Report":{"Warnings":[)" + warnings +
           R"("w"],"Warnings":["z"]}})",
       "server added nothing: z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(addAnswerFailure(c.answer, Redactor()), c.failure);
  }
}

TEST(AddUploadedFiles, AnswerThatAddedSomethingAndFailedFilesSaysOnlySomeWereAdded) {
  // A non-empty Added array inside Report makes the difference between "only some files" and
  // "nothing". Its items are not looked at, so [7] counts as well, while a string, a null or an
  // Added outside Report does not. "conflict in b" lacks the word "package" and is listed like an
  // ordinary warning.
  expectFailures({
      {R"({"FailedFiles":["b.deb"],"Report":{"Warnings":["conflict in b"],)"
       R"("Added":["a_1_all added"],"Removed":[]}})",
       "server added only some files: conflict in b"},
      {R"({"FailedFiles":["b.deb","c.deb"],"Report":{"Added":["a_1_all added"]}})",
       "server added only some files: b.deb, c.deb"},
      {R"({"FailedFiles":["b.deb"],"Report":{"Added":[7]}})",
       "server added only some files: b.deb"},
      {R"({"FailedFiles":["b.deb"],"Report":{"Added":"a_1_all added"}})",
       "server added nothing: b.deb"},
      {R"({"FailedFiles":["b.deb"],"Report":{"Added":null}})", "server added nothing: b.deb"},
      {R"({"FailedFiles":["b.deb"],"Added":["a_1_all added"]})", "server added nothing: b.deb"},
  });
}

TEST(AddUploadedFiles, AnswerWithoutWarningsGivesFailedFiles) {
  // With no warnings to show, the failed files themselves are listed, joined by ", " and not by ";
  // ". An empty array, a null and a Report of the wrong type all lead here. Items that are not
  // strings appear as their JSON text.
  expectFailures({
      {R"({"FailedFiles":["a.deb","b.deb"],"Report":{"Warnings":[],"Added":[]}})",
       "server added nothing: a.deb, b.deb"},
      {R"({"FailedFiles":["a.deb"],"Report":{"Warnings":null}})", "server added nothing: a.deb"},
      {R"({"FailedFiles":["a.deb"],"Report":"none"})", "server added nothing: a.deb"},
      {R"({"FailedFiles":["a.deb"]})", "server added nothing: a.deb"},
      {R"({"FailedFiles":["a.deb",7,{"x":1}]})", R"(server added nothing: a.deb, 7, {"x":1})"},
  });
}

TEST(AddUploadedFiles, ListingIsClippedAndQuotedOnlyWhenNotPlain) {
  const std::string long_warning(600, 'w');
  expectFailures({
      {R"({"FailedFiles":["a.deb"],"Report":{"Warnings":[")" + long_warning + R"("]}})",
       "server added nothing: " + std::string(512, 'w')},
      {R"({"FailedFiles":["a.deb"],"Report":{"Warnings":["line\nbreak"]}})",
       R"(server added nothing: "line\nbreak")"},
      {R"({"FailedFiles":["caf\u00e9.deb"]})", "server added nothing: caf\xC3\xA9.deb"},
  });
}

TEST(AddUploadedFiles, RepairsInvalidUtf8AndHidesSecrets) {
  // A lone \xe9 is not valid UTF-8 and becomes U+FFFD, the bytes EF BF BD, instead of making the
  // whole answer unreadable. These two inputs are ordinary literals because a raw string would
  // hold the four characters of the escape and not the byte.
  expectFailures({
      {"{\"FailedFiles\":[\"caf\xe9.deb\"],\"Report\":{\"Warnings\":[\"bad \xe9\"]}}",
       "server added nothing: bad \xEF\xBF\xBD"},
      {"{\"FailedFiles\":[\"caf\xe9.deb\"]}", "server added nothing: caf\xEF\xBF\xBD.deb"},
      {R"({"FailedFiles":["a.deb"],"Report":{"Warnings":["denied for s3cret"]}})",
       "server added nothing: denied for ***"},
  });
}

TEST(AddUploadedFiles, ShowsDeeplyNestedItemsByTheirType) {
  // Gives arrays inside one another: a depth of 2 gives "[[]]".
  const auto nested = [](int depth) {
    return std::string(static_cast<std::size_t>(depth), '[') +
           std::string(static_cast<std::size_t>(depth), ']');
  };
  // An item of four levels is written out, and one of five is shown as "array" or "object". The
  // nested object here also has five levels, counting the empty one inside. For the parser, the
  // outer object, Report and Warnings add three levels, so kJsonDepth - 3 reaches the bound
  // exactly and is still read. Beyond it the answer is reported as a failure of its own, unlike
  // other answers that cannot be read.
  expectFailures({
      {R"({"FailedFiles":[)" + nested(4) + "]}", "server added nothing: " + nested(4)},
      {R"({"FailedFiles":[)" + nested(5) + "]}", "server added nothing: array"},
      {R"({"FailedFiles":[{"a":{"b":{"c":{"d":{}}}}}]})", "server added nothing: object"},
      {R"({"FailedFiles":["a.deb"],"Report":{"Warnings":[)" + nested(limits::kJsonDepth - 3) +
           "]}}",
       "server added nothing: array"},
      {R"({"FailedFiles":["a.deb"],"Report":{"Warnings":[)" + nested(100000) + "]}}",
       "server answered with JSON nested more than " + std::to_string(limits::kJsonDepth) +
           " levels deep"},
  });
}

TEST(AddUploadedFiles, OtherAnswersShowNoFailure) {
  // A warning alone is no failure; it takes a non-empty FailedFiles array in an object at the top.
  // Text that does not parse, such as the answer that lacks its last brace, passes here without a
  // failure too.
  expectFailures({
      {R"({"FailedFiles":[],"Report":{"Warnings":[],"Added":["hello_1.0-1_amd64 added"]}})", ""},
      {R"({"FailedFiles":[],"Report":{"Warnings":["only a warning"]}})", ""},
      {R"({"Report":{"Warnings":["no failed files member"]}})", ""},
      {R"({"FailedFiles":"a.deb"})", ""},
      {R"({"FailedFiles":null})", ""},
      {R"([{"FailedFiles":["a.deb"]}])", ""},
      {R"({"FailedFiles":["a.deb"])", ""},
      {"", ""},
      {"OK", ""},
      {"<html>500</html>", ""},
  });
}

struct RefsCase {
  std::string answer;
  std::vector<std::string> refs;
};

TEST(AddUploadedFiles, NamesTheAddedPackages) {
  // A package is named by a string that ends in " added", with that ending cut off. "b_2_all"
  // comes twice but is given once, at its first place, so the result is not sorted. " added" would
  // leave an empty name and "x_1_all added " ends in a space, so both are passed over, as are
  // items that are not strings.
  const RefsCase cases[] = {
      {R"({"FailedFiles":[],"Report":{"Warnings":[],"Added":["hello_1.0-1_amd64 added"],)"
       R"("Removed":[]}})",
       {"hello_1.0-1_amd64"}},
      {R"({"Report":{"Added":["b_2_all added","a_1_amd64 added","b_2_all added"]}})",
       {"b_2_all", "a_1_amd64"}},
      {R"({"Report":{"Added":["x_1_all added",7,null,["y_1_all added"],{"a":"z added"}]}})",
       {"x_1_all"}},
      {R"({"Report":{"Added":["x_1_all"," added","added","x_1_all added "]}})", {}},
      {"{\"Report\":{\"Added\":[\"caf\xe9_1_all added\"]}}", {"caf\xEF\xBF\xBD_1_all"}},
      {R"({"Report":{"Added":[]}})", {}},
      {R"({"Report":{"Added":"x_1_all added"}})", {}},
      {R"({"Added":["x_1_all added"]})", {}},
      {R"({"Report":null})", {}},
      {R"([{"Report":{"Added":["x_1_all added"]}}])", {}},
      {"<html>ok</html>", {}},
      {"", {}},
  };
  for (const RefsCase& c : cases) {
    SCOPED_TRACE(c.answer);
    EXPECT_EQ(addedRefs(c.answer), c.refs);
  }
}

TEST(AddUploadedFiles, StopsNamingPackagesOneBeyondTheBound) {
  // The 1000 names are p0 to p999, which is enough only while limits::kAddedRefs stays below 1000.
  std::string answer = R"({"Report":{"Added":[)";
  for (int i = 0; i < 1000; ++i)
    answer += (i == 0 ? "\"p" : ",\"p") + std::to_string(i) + " added\"";
  answer += "]}}";
  const std::vector<std::string> refs = addedRefs(answer);
  // The check has to stop the test when it fails, because front and back are undefined on an empty
  // vector. A size one above the bound also tells a list that was cut from one that just fills it.
  ASSERT_EQ(refs.size(), limits::kAddedRefs + 1);
  EXPECT_EQ(refs.front(), "p0");
  // Counting starts at p0, so the last of kAddedRefs + 1 names carries the number kAddedRefs.
  EXPECT_EQ(refs.back(), "p" + std::to_string(limits::kAddedRefs));
}

TEST(AddUploadedFiles, TellsWhereTheAnswerDiffersFromTheUpload) {
  const std::vector<std::string> pkgs = {"hello-dbgsym_1.0-1_amd64.deb", "hello_1.0-1_amd64.deb",
                                         "hello-doc_1.0-1_all.deb"};
  const std::string all_three = "hello-dbgsym_1.0-1_amd64, hello_1.0-1_amd64, hello-doc_1.0-1_all";
  // FailedFiles is empty in these answers, so it is the comparison with the uploaded files that
  // finds the fault, not the server's own report.
  const auto added = [](std::string items) {
    return R"({"FailedFiles":[],"Report":{"Added":[)" + items + R"(],"Warnings":[]}})";
  };
  const Redactor redactor({"s3cret-pass"});
  // The wording depends on what differs. Packages that are merely missing are counted and listed
  // by file name; strangers beside a complete upload give "besides the uploaded"; strangers while
  // some are missing give "not the uploaded", followed by the missing ones in upload order. An
  // epoch is ignored, since the file names carry none: "hello_1:1.0-1_amd64" stands for
  // "hello_1.0-1_amd64.deb". It has to be a number, so "hello_x:1.0-1_amd64" is a stranger.
  const struct {
    std::string answer;
    std::string error;
  } cases[] = {
      {added(R"("hello-dbgsym_1.0-1_amd64 added","hello_1.0-1_amd64 added",)"
             R"("hello-doc_1.0-1_all added")"),
       ""},
      // In another order, with an epoch, and one named twice.
      {added(R"("hello-doc_1.0-1_all added","hello_1:1.0-1_amd64 added",)"
             R"("hello-dbgsym_1:1.0-1_amd64 added","hello-doc_1.0-1_all added")"),
       ""},
      {added(R"("hello_1.0-1_amd64 added")"),
       "server added only 1 of 3 packages; not added: hello-dbgsym_1.0-1_amd64.deb, "
       "hello-doc_1.0-1_all.deb"},
      {"no json",
       "server added only 0 of 3 packages; not added: hello-dbgsym_1.0-1_amd64.deb, "
       "hello_1.0-1_amd64.deb, hello-doc_1.0-1_all.deb"},
      // A package that was not uploaded, beside the uploaded ones or in place of some.
      {added(R"("hello-doc_1.0-1_all added","other_2_all added","hello_1:1.0-1_amd64 added",)"
             R"("hello-dbgsym_1:1.0-1_amd64 added")"),
       "server added other_2_all besides the uploaded " + all_three},
      {added(R"("hello-doc_1.0-1_all added","hello_1.0-1_arm64 added")"),
       "server added hello_1.0-1_arm64, not the uploaded hello-dbgsym_1.0-1_amd64, "
       "hello_1.0-1_amd64"},
      // A name that only resembles one names another package; one that lacks " added" none.
      {added(R"("hello_1.0-1_amd64.deb added","hello-doc_1.0-1_all","hello-dbgsym_1.0-1 added",)"
             R"("hello_11.0-1_amd64 added","hello_x:1.0-1_amd64 added")"),
       "server added hello_1.0-1_amd64.deb, hello-dbgsym_1.0-1, hello_11.0-1_amd64, "
       "hello_x:1.0-1_amd64, not the uploaded " +
           all_three},
      // What the server names is shown with the run's secrets hidden, quoted when not plain.
      {added(R"("s3cret-pass_1_all added","a\tb_1_all added")"),
       R"(server added "***_1_all, a\tb_1_all", not the uploaded )" + all_three},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    EXPECT_EQ(packagesNotAsUploaded(c.answer, pkgs, redactor), c.error);
  }
  // No upload and no added package agree with each other.
  EXPECT_EQ(packagesNotAsUploaded(added(""), {}, redactor), "");
  // One package and another architecture of it: the pipelines of two architectures share an
  // upload directory.
  const std::vector<std::string> amd64 = {"hello_1.0-1_amd64.deb"};
  EXPECT_EQ(packagesNotAsUploaded(added(R"("hello_1.0-1_arm64 added")"), amd64, redactor),
            "server added hello_1.0-1_arm64, not the uploaded hello_1.0-1_amd64");
}

// The uploaded packages stand behind more than ten times as many strangers as kAddedRefs, far past
// the point where addedRefs stops. If the comparison stopped there too, it would report all three
// as missing.
TEST(AddUploadedFiles, LooksAtEveryNameAndShowsOthersClipped) {
  const std::vector<std::string> pkgs = {"hello-dbgsym_1.0-1_amd64.deb", "hello_1.0-1_amd64.deb",
                                         "hello-doc_1.0-1_all.deb"};
  std::string others;
  // The loop includes its upper bound, so the last stranger carries the number 10 * kAddedRefs,
  // which the check for a cut list looks for below.
  for (std::size_t i = 0; i <= 10 * limits::kAddedRefs; ++i)
    others += "\"other" + std::to_string(i) + "_1_all added\",";
  const auto answer = [&others](const std::string& ours) {
    return R"({"FailedFiles":[],"Report":{"Added":[)" + others + ours + R"(],"Warnings":[]}})";
  };
  const struct {
    std::string ours;
    std::string ending;
  } cases[] = {
      {R"("hello-dbgsym_1.0-1_amd64 added","hello_1.0-1_amd64 added","hello-doc_1.0-1_all added")",
       " besides the uploaded hello-dbgsym_1.0-1_amd64, hello_1.0-1_amd64, hello-doc_1.0-1_all"},
      {R"("hello_1.0-1_amd64 added")",
       ", not the uploaded hello-dbgsym_1.0-1_amd64, hello-doc_1.0-1_all"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ours);
    const std::string error = packagesNotAsUploaded(answer(c.ours), pkgs, Redactor());
    EXPECT_TRUE(error.starts_with("server added other0_1_all, other1_1_all, other2_1_all, "))
        << error;
    EXPECT_TRUE(error.ends_with(c.ending)) << error;
    EXPECT_EQ(error.find("other" + std::to_string(10 * limits::kAddedRefs)), std::string::npos);
    // The list of strangers is cut but the ending is kept whole, so the allowance of 200 bytes has
    // to cover the fixed words and the uploaded names.
    EXPECT_LE(error.size(), limits::kExcerptWindow + 200);
  }
}

TEST(PackageRef, TakesNameVersionAndArchitectureOfDebianBytes) {
  struct RefCase {
    std::string ref;
    bool valid;
  };
  // NAME_VERSION_ARCH of exactly the bound: a name of 'a', the version "1", the architecture "all".
  const std::string longest = std::string(limits::kPackageRef - 6, 'a') + "_1_all";
  // A reference has exactly three parts, none of them empty, and its length may reach the bound
  // but not pass it. The six bytes of "_1_all" are taken off the bound to make the longest name.
  // The case with a zero byte gives its length, 16, because the string would otherwise end at
  // "hello_1.0" and fail for lack of an architecture instead.
  const RefCase cases[] = {
      {"hello_1.0-1_amd64", true},
      {"libc++_2:1.0~rc1+b2_all", true},
      {"g++-12_12.2.0-14_arm64", true},
      {"x_1_source", true},
      {"hello_1.0-1ubuntu1~22.04.1_i386", true},
      {"hello_1.0_kfreebsd-amd64", true},
      {longest, true},
      {longest + "4", false},  // one byte over
      {std::string(1u << 20, 'a'), false},
      {"hello", false},
      {"hello_1.0", false},
      {"hello_1.0_amd64_extra", false},
      {"_1.0_amd64", false},
      {"hello__amd64", false},
      {"hello_1.0_", false},
      {"Hello_1.0_amd64", false},  // no capitals in a name
      {"hello_1.0_AMD64", false},  // nor in an architecture
      {"hello_1.0_am.d64", false},
      {"he llo_1.0_amd64", false},
      {"hello_1.0/2_amd64", false},
      {"hello_1.0?_amd64", false},
      {"hello_1.0#_amd64", false},
      {"hello_1.0%20_amd64", false},
      {"hel~lo_1.0_amd64", false},  // "~" and ":" only in a version
      {"hel:lo_1.0_amd64", false},
      {"hello_1.0_amd64\n", false},
      {std::string("hello_1.0\0_amd64", 16), false},
      {"h\xc3\xa9llo_1.0_amd64", false},
      {"hello_1.0_amd64 added", false},
  };
  for (const RefCase& c : cases) {
    // One case is a mebibyte long, so the trace takes just the first 64 bytes.
    SCOPED_TRACE(c.ref.substr(0, 64));
    EXPECT_EQ(isPackageRef(c.ref), c.valid);
  }
}

}  // namespace
}  // namespace debpublish
