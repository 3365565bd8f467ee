// The id of every message text the code looks up in the language tables, by name.
#pragma once

#include <cstdint>

// The id of every message text the code looks up in the language tables (resources/lang/<language id>/
// strings.txt), each named for what its text says, so that the number of a text is written here only.
// Dialog captions and labels are not listed: they are filed under their dialog and control (DialogTextId).

namespace ondrix::stringid {

inline constexpr uint32_t kConflictsRemain = 121;
inline constexpr uint32_t kOneConflictRemains = 122;
inline constexpr uint32_t kFileChangedByAnotherProgram = 124;
inline constexpr uint32_t kTwoFilesChangedByAnotherProgram = 125;
inline constexpr uint32_t kThreeFilesChangedByAnotherProgram = 126;
// The question when a folder comparison cannot read a folder: %1 the error.
inline constexpr uint32_t kScanErrorQuestion = 128;
// The question before a large file is compared from a folder comparison: %1 its name.
inline constexpr uint32_t kLargeFileQuestion = 131;
inline constexpr uint32_t kReportOutOfMemory = 134;
inline constexpr uint32_t kSettingsNotSaved = 139;
// The read-only question before a protected file is overwritten.
inline constexpr uint32_t kOverwriteReadOnlyQuestion = 147;
inline constexpr uint32_t kCannotFindText = 152;
// The question asked before a saved state's settings replace the user's.
inline constexpr uint32_t kReplaceSettingsQuestion = 154;
// Items cannot be deleted while a folder comparison is running.
inline constexpr uint32_t kDeleteWhileScanning = 155;
// The question before the selected items of a folder comparison go to the trash: %1 how many.
inline constexpr uint32_t kMoveItemsToTrashQuestion = 156;
// The question before the selected items are copied from one side to another: %1 how many, %2 the source
// folder, %3 the target folder.
inline constexpr uint32_t kCopyItemsQuestion = 157;
inline constexpr uint32_t kOtherRevisionKeywordsDescription = 187;
inline constexpr uint32_t kAutomatic = 202;
// The number formats and the element formats of the binary options bar.
inline constexpr uint32_t kNumbersDecimalLittleEndian = 203;
inline constexpr uint32_t kNumbersDecimalBigEndian = 204;
inline constexpr uint32_t kNumbersFloatingPoint = 205;
inline constexpr uint32_t kNumbersHexLittleEndian = 206;
inline constexpr uint32_t kNumbersHexBigEndian = 207;
inline constexpr uint32_t kElementByte = 208;
inline constexpr uint32_t kElementDouble = 210;
inline constexpr uint32_t kElementDoubleWord = 211;
inline constexpr uint32_t kElementFloat = 212;
inline constexpr uint32_t kElementQuadWord = 213;
inline constexpr uint32_t kElementWord = 214;
// The side popups of the comparison panels.
inline constexpr uint32_t kSidePopupOpenWith = 3161000;
inline constexpr uint32_t kSidePopupNoApplication = 3161001;
inline constexpr uint32_t kSidePopupShowInFolder = 3161002;
inline constexpr uint32_t kSidePopupRunProgram = 3161003;
inline constexpr uint32_t kSidePopupOpenAnother = 3161004;
inline constexpr uint32_t kSidePopupNextChange = 3161005;
inline constexpr uint32_t kSidePopupPreviousChange = 3161006;
inline constexpr uint32_t kSidePopupBookmark = 3161007;
inline constexpr uint32_t kSidePopupSelectAll = 3161008;
inline constexpr uint32_t kSidePopupSwapWith = 3161009;
inline constexpr uint32_t kSidePopupSwapWithNoKey = 3161010;
inline constexpr uint32_t kSidePopupRunOnAll = 3161011;
inline constexpr uint32_t kSidePopupAddHint = 3161012;
inline constexpr uint32_t kSidePopupRemoveHints = 3161013;
inline constexpr uint32_t kSidePopupMergeButtons = 3161014;
// The folder list's menu of the selected rows' items on one side (3161101 to 3161103: copy to the first,
// second, third side; 3161110: the bookmark margin's comment entry).
inline constexpr uint32_t kRowPopupCompare = 3161100;
inline constexpr uint32_t kRowPopupCopyToFirst = 3161101;
inline constexpr uint32_t kRowPopupCopyToSecond = 3161102;
inline constexpr uint32_t kRowPopupCopyToThird = 3161103;
inline constexpr uint32_t kRowPopupCopyToFolder = 3161104;
inline constexpr uint32_t kRowPopupCopyPaths = 3161105;
inline constexpr uint32_t kRowPopupDelete = 3161106;
inline constexpr uint32_t kRowPopupHide = 3161107;
inline constexpr uint32_t kRowPopupCompareAgain = 3161108;
inline constexpr uint32_t kRowPopupMarkResolved = 3161109;
inline constexpr uint32_t kRowPopupEditComment = 3161110;
inline constexpr uint32_t kRowPopupRunOnAllSides = 3161111;
inline constexpr uint32_t kRowPopupShowInFileManager = 3161112;
inline constexpr uint32_t kRowPopupProperties = 3161113;
inline constexpr uint32_t kRowPopupShowFileStamps = 3161115;
// Said when no file manager on the session bus shows an item's properties (%1 the item).
inline constexpr uint32_t kNoFileManagerForProperties = 3161114;
inline constexpr uint32_t kBlankLinesDescription = 216;
inline constexpr uint32_t kIndent = 217;
inline constexpr uint32_t kNoComment = 218;
inline constexpr uint32_t kChooseAFile = 219;
inline constexpr uint32_t kHistoryTip = 240;
inline constexpr uint32_t kChooseFile = 221;
inline constexpr uint32_t kVfsItemNotDeletable = 223;
inline constexpr uint32_t kVfsCopyNotStarted = 224;
inline constexpr uint32_t kChangeEncoding = 232;
inline constexpr uint32_t kConflictComment = 233;
inline constexpr uint32_t kChangeEncodingCommand = 235;
inline constexpr uint32_t kMergedFromLeftLine = 237;
inline constexpr uint32_t kMergedFromRightLine = 238;
inline constexpr uint32_t kSaveReport = 239;
inline constexpr uint32_t kColumnIndicator = 245;
inline constexpr uint32_t kCommonAncestorOptional = 247;
inline constexpr uint32_t kBuildingTree = 250;
inline constexpr uint32_t kComparisonStopped = 253;
inline constexpr uint32_t kMerge = 267;
inline constexpr uint32_t kLineCommentDescription = 269;
inline constexpr uint32_t kRcsKeywordsDescription = 273;
inline constexpr uint32_t kEncodingSystemDefault = 276;
inline constexpr uint32_t kChangedFont = 277;
inline constexpr uint32_t kReportDiffFileName = 279;
inline constexpr uint32_t kComparisonFileName = 280;
inline constexpr uint32_t kFolderReportHtmlFileName = 282;
inline constexpr uint32_t kFolderReportXmlFileName = 283;
inline constexpr uint32_t kReportHtmlFileName = 284;
inline constexpr uint32_t kInsertedFont = 286;
inline constexpr uint32_t kOptionsFileName = 288;
inline constexpr uint32_t kRemovedFont = 289;
inline constexpr uint32_t kUnchangedFont = 290;
inline constexpr uint32_t kReportXmlFileName = 291;
inline constexpr uint32_t kMove = 295;
inline constexpr uint32_t kReportDiffName = 301;
inline constexpr uint32_t kOneChange = 305;
inline constexpr uint32_t kOneConflict = 306;
inline constexpr uint32_t kConflicts = 307;
inline constexpr uint32_t kChanges = 308;
inline constexpr uint32_t kOneInsertion = 309;
inline constexpr uint32_t kInsertions = 310;
inline constexpr uint32_t kOneRemoval = 311;
inline constexpr uint32_t kRemovals = 312;
inline constexpr uint32_t kSummarySeparator = 313;
inline constexpr uint32_t kPairSeparator = 314;
// The three-way binary summary names each pair before its counts: %1 the pair's counts.
inline constexpr uint32_t kFirstPairSummary = 3110601;
inline constexpr uint32_t kSecondPairSummary = 3110602;
inline constexpr uint32_t kDragAndDrop = 315;
inline constexpr uint32_t kRecentComparisons = 316;
inline constexpr uint32_t kBookmark = 317;
inline constexpr uint32_t kEllipsis = 320;
inline constexpr uint32_t kReadyToCompare = 322;
inline constexpr uint32_t kPairFailedText = 325;
inline constexpr uint32_t kVfsCreateFolderFailed = 326;
inline constexpr uint32_t kVfsDeleteItemFailed = 327;
inline constexpr uint32_t kVfsDeleteItemsFailed = 328;
inline constexpr uint32_t kVfsItemIconFailed = 329;
inline constexpr uint32_t kVfsTemporaryNameFailed = 330;
inline constexpr uint32_t kVfsBindFileFailed = 331;
inline constexpr uint32_t kVfsBindFolderFailed = 332;
inline constexpr uint32_t kItemUnavailable = 333;
inline constexpr uint32_t kVfsConnectFailed = 336;
inline constexpr uint32_t kContentsUnavailable = 337;
inline constexpr uint32_t kFileCouldNotBeOpened = 338;
inline constexpr uint32_t kVfsCopyOpenFailed = 339;
inline constexpr uint32_t kVfsSetAttributesFailed = 340;
inline constexpr uint32_t kVfsShowPropertiesFailed = 341;
inline constexpr uint32_t kReportStyleSheetUnreadable = 342;
inline constexpr uint32_t kReportDocumentUnreadable = 343;
inline constexpr uint32_t kEncodingEucjp = 344;
inline constexpr uint32_t kAllFilesFilter = 351;
inline constexpr uint32_t kFile = 362;
inline constexpr uint32_t kCategoryAbsent = 363;
inline constexpr uint32_t kCategoryDifferent = 365;
inline constexpr uint32_t kReportHtmlTitle = 368;
inline constexpr uint32_t kComparisonStatistics = 371;
inline constexpr uint32_t kReportXmlTitle = 372;
inline constexpr uint32_t kVfsPluginCopyFailed = 373;
inline constexpr uint32_t kVfsPluginCopySubject = 374;
inline constexpr uint32_t kOpenComparisonFilter = 375;
inline constexpr uint32_t kCategoryFilesNotOnLeft = 376;
inline constexpr uint32_t kTwoSideTitle = 377;
inline constexpr uint32_t kThreeSideTitle = 378;
inline constexpr uint32_t kTypeAPathOrDropAFile = 379;
inline constexpr uint32_t kCategoryNewestFiles = 380;
inline constexpr uint32_t kOpenFileFilter = 384;
inline constexpr uint32_t kCategoryFilesNotOnRight = 389;
inline constexpr uint32_t kMerged = 390;
inline constexpr uint32_t kNoDifferences = 395;
inline constexpr uint32_t kNoChangesToMerge = 396;
inline constexpr uint32_t kFilesToSave = 397;
inline constexpr uint32_t kFileToSave = 398;
inline constexpr uint32_t kCategoryIdentical = 403;
inline constexpr uint32_t kChooseAProgram = 408;
inline constexpr uint32_t kFirstSide = 411;
inline constexpr uint32_t kFirstFile = 412;
inline constexpr uint32_t kFolder = 417;
inline constexpr uint32_t kFolderReportHtmlTitle = 423;
inline constexpr uint32_t kFolderReportHtmlName = 424;
inline constexpr uint32_t kFolderReportHtmlPage = 425;
inline constexpr uint32_t kFolderReportXmlTitle = 430;
inline constexpr uint32_t kFolderReportXmlName = 431;
inline constexpr uint32_t kFolderReportXmlPage = 432;
inline constexpr uint32_t kWentToNextMarker = 441;
inline constexpr uint32_t kWentToPreviousMarker = 442;
inline constexpr uint32_t kGeneratedHeaderCommentsDescription = 445;
inline constexpr uint32_t kReportHtmlName = 448;
inline constexpr uint32_t kLineEndingsCr = 466;
inline constexpr uint32_t kLineEndingsCrLf = 467;
inline constexpr uint32_t kLineEndingsLf = 469;
inline constexpr uint32_t kKeepLineEndings = 470;
inline constexpr uint32_t kLineIndicator = 472;
inline constexpr uint32_t kOneLineRange = 474;
inline constexpr uint32_t kLineRange = 475;
inline constexpr uint32_t kLoadOptions = 476;
inline constexpr uint32_t kAbort = 487;
inline constexpr uint32_t kCancel = 488;
inline constexpr uint32_t kHelp = 490;
inline constexpr uint32_t kIgnore = 491;
inline constexpr uint32_t kNo = 492;
inline constexpr uint32_t kNoToAll = 493;
inline constexpr uint32_t kOk = 494;
inline constexpr uint32_t kRetry = 495;
inline constexpr uint32_t kYes = 496;
inline constexpr uint32_t kYesToAll = 497;
inline constexpr uint32_t kSaveFirstFile = 502;
inline constexpr uint32_t kSaveFirstFileAs = 503;
inline constexpr uint32_t kSaveSecondFile = 504;
inline constexpr uint32_t kSaveSecondFileAs = 505;
inline constexpr uint32_t kSaveThirdFile = 506;
inline constexpr uint32_t kSaveThirdFileAs = 507;
inline constexpr uint32_t kMergeIntoBase = 509;
inline constexpr uint32_t kFileHasBeenModified = 515;
inline constexpr uint32_t kOtherColour = 516;
inline constexpr uint32_t kMoreWindows = 518;
inline constexpr uint32_t kBookmarkMarker = 520;
inline constexpr uint32_t kConflictMarker = 522;
inline constexpr uint32_t kEditMarker = 523;
inline constexpr uint32_t kNoFile = 525;
inline constexpr uint32_t kItemHasNoUrl = 526;
inline constexpr uint32_t kVfsNoFileSystem = 527;
inline constexpr uint32_t kNoFolder = 528;
inline constexpr uint32_t kCannotRedo = 532;
inline constexpr uint32_t kCannotUndo = 533;
inline constexpr uint32_t kOneUnchangedLineNotShown = 536;
inline constexpr uint32_t kUnchangedLinesNotShown = 537;
inline constexpr uint32_t kOpenComparison = 539;
inline constexpr uint32_t kFileWriteFailed = 540;
inline constexpr uint32_t kOpenFirstFile = 541;
inline constexpr uint32_t kOpenSecondFile = 543;
inline constexpr uint32_t kOpenThirdFile = 544;
inline constexpr uint32_t kInlineLimitIndicator = 545;
inline constexpr uint32_t kOptionsFilesFilter = 546;
inline constexpr uint32_t kLastPage = 549;
inline constexpr uint32_t kDragToResizePanels = 550;
inline constexpr uint32_t kReportParseError = 551;
inline constexpr uint32_t kNoMarkedLineAbove = 552;
inline constexpr uint32_t kNoMarkedLineBelow = 553;
inline constexpr uint32_t kReplaceText = 554;
inline constexpr uint32_t kAllFilesAndFolders = 555;
inline constexpr uint32_t kFileReadError = 575;
inline constexpr uint32_t kFileIsReadOnly = 577;
inline constexpr uint32_t kRedo = 579;
inline constexpr uint32_t kReplaceAll = 591;
inline constexpr uint32_t kReplaceFile = 592;
inline constexpr uint32_t kReplaceWithLeftThenRight = 594;
inline constexpr uint32_t kReplaceWithRightThenLeft = 595;
inline constexpr uint32_t kReplace = 596;
inline constexpr uint32_t kSaveComparisonAs = 613;
inline constexpr uint32_t kSavesChangesTo = 614;
inline constexpr uint32_t kSaveOptions = 618;
inline constexpr uint32_t kSavesUnderAnotherName = 621;
inline constexpr uint32_t kListingFolder = 623;
inline constexpr uint32_t kFound = 624;
inline constexpr uint32_t kSearchTextNotFound = 625;
inline constexpr uint32_t kOccurrencesReplaced = 626;
inline constexpr uint32_t kOneOccurrenceReplaced = 627;
inline constexpr uint32_t kSecondSide = 628;
// The titles of the folder choosers of a folder comparison's path fields.
inline constexpr uint32_t kChooseFirstFolder = 632;
inline constexpr uint32_t kChooseSecondFolder = 634;
inline constexpr uint32_t kChooseThirdFolder = 635;
inline constexpr uint32_t kSecondFile = 629;
inline constexpr uint32_t kKeywordCommentsDescription = 647;
inline constexpr uint32_t kSourceControlKeywordsDescription = 648;
inline constexpr uint32_t kErrorShort = 650;
inline constexpr uint32_t kErrorShortTitled = 651;
inline constexpr uint32_t kErrorFull = 652;
inline constexpr uint32_t kErrorShortNotice = 653;
inline constexpr uint32_t kThirdSide = 659;
inline constexpr uint32_t kThirdFile = 660;
inline constexpr uint32_t kUndo = 680;
inline constexpr uint32_t kSizeUnitBytes = 683;
inline constexpr uint32_t kSizeUnitGb = 684;
inline constexpr uint32_t kSizeUnitKb = 685;
inline constexpr uint32_t kSizeUnitMb = 686;
inline constexpr uint32_t kItemNotAvailable = 687;
inline constexpr uint32_t kUntitledFileName = 689;
inline constexpr uint32_t kEncodingUtf7Mark = 692;
inline constexpr uint32_t kEncodingUtf8Mark = 693;
inline constexpr uint32_t kEncodingUtf8 = 694;
inline constexpr uint32_t kNewerRecordVersion = 695;
inline constexpr uint32_t kApostropheCommentDescription = 696;
inline constexpr uint32_t kWindowEntry = 697;
inline constexpr uint32_t kFileWriteError = 700;
inline constexpr uint32_t kReportXmlName = 701;
inline constexpr uint32_t kReportCancelled = 703;
inline constexpr uint32_t kPictureNotReadable = 723;
inline constexpr uint32_t kUnresolvedConflictsQuestion = 724;
inline constexpr uint32_t kOneUnresolvedConflictQuestion = 725;
inline constexpr uint32_t kOneUnresolvedConflict = 726;
inline constexpr uint32_t kUnresolvedConflicts = 727;
inline constexpr uint32_t kEncodingShiftJis = 728;
inline constexpr uint32_t kPairFilteredText = 729;
inline constexpr uint32_t kPairNotComparedText = 730;
inline constexpr uint32_t kCategoryFoldersNotOnRight = 738;
inline constexpr uint32_t kCategoryFoldersNotOnLeft = 739;
inline constexpr uint32_t kSavedComparisonFileName = 742;
inline constexpr uint32_t kSaveComparison = 743;
inline constexpr uint32_t kSavedComparisonsFilter = 744;
inline constexpr uint32_t kWhitespaceIgnoredInXml = 748;
inline constexpr uint32_t kReformatXmlHint = 749;
inline constexpr uint32_t kCredentialsPageTitle = 753;
inline constexpr uint32_t kVersion = 760;
inline constexpr uint32_t kDate = 761;
inline constexpr uint32_t kConfirmSaveFileName = 762;
inline constexpr uint32_t kComment = 763;
inline constexpr uint32_t kArchiveNullPointer = 767;
inline constexpr uint32_t kOpenedFromFolderComparison = 770;
inline constexpr uint32_t kComparisonFinished = 774;
inline constexpr uint32_t kComparing = 775;
inline constexpr uint32_t kNotAHexadecimalNumber = 776;
// The options a text comparison ran with, named in the status text (782 joins them with 781).
inline constexpr uint32_t kStatusWhitespaceIgnored = 777;
inline constexpr uint32_t kStatusExpressionsIgnored = 778;
inline constexpr uint32_t kStatusColumnsFiltered = 779;
inline constexpr uint32_t kStatusLinesPairedByExpressions = 780;
inline constexpr uint32_t kStatusOptionSeparator = 781;
inline constexpr uint32_t kComparisonFinishedWithOptions = 782;
inline constexpr uint32_t kStatusTopDownInlineComparisons = 783;
inline constexpr uint32_t kStatusTopDownSymmetricalBlocks = 786;
inline constexpr uint32_t kCloseAll = 909;
inline constexpr uint32_t kCredentialsProblemHint = 915;
inline constexpr uint32_t kCredentialsNeeded = 916;
inline constexpr uint32_t kCredentialsNeededPerforce = 917;
inline constexpr uint32_t kOtherVersionsOfFile = 918;
inline constexpr uint32_t kMissingArtwork = 919;
inline constexpr uint32_t kArchiveTemporaryOpenFailed = 921;
inline constexpr uint32_t kArchiveStreamNotOpen = 922;
inline constexpr uint32_t kArchiveStreamReadFailed = 923;
inline constexpr uint32_t kArchiveStreamSeekFailed = 925;
inline constexpr uint32_t kArchiveStreamSetSizeFailed = 926;
inline constexpr uint32_t kArchiveStreamWriteFailed = 927;
inline constexpr uint32_t kArchiveMemberReadOnly = 928;
inline constexpr uint32_t kArchiveOutputNotSequential = 929;
inline constexpr uint32_t kArchiveExtractionCancelled = 930;
inline constexpr uint32_t kArchiveExtractingMemberOf = 931;
inline constexpr uint32_t kArchiveReadOnly = 932;
inline constexpr uint32_t kArchiveOutOfMemory = 933;
inline constexpr uint32_t kArchiveContentsFailed = 934;
inline constexpr uint32_t kArchiveOpenFailed = 935;
inline constexpr uint32_t kArchiveItemFailed = 936;
inline constexpr uint32_t kArchiveBindFolderFailed = 937;
inline constexpr uint32_t kArchiveBindFileFailed = 938;
inline constexpr uint32_t kArchiveUnknownCapability = 939;
inline constexpr uint32_t kArchiveDownloading = 940;
inline constexpr uint32_t kArchiveOpening = 941;
inline constexpr uint32_t kArchiveOpened = 942;
inline constexpr uint32_t kArchiveExtracting = 943;
inline constexpr uint32_t kArchiveDamaged = 944;
inline constexpr uint32_t kArchiveExtractingIndex = 945;
inline constexpr uint32_t kArchiveMemberUnreadable = 946;
inline constexpr uint32_t kVfsComparableNameFailed = 947;
inline constexpr uint32_t kLaterWindowEntry = 948;
inline constexpr uint32_t kHexadecimalRange = 961;
inline constexpr uint32_t kIndicatorPage = 963;
inline constexpr uint32_t kNoDescription = 964;
inline constexpr uint32_t kXmlUnknownDeclaration = 2425;
inline constexpr uint32_t kXmlEndTagNotClosed = 2426;
inline constexpr uint32_t kXmlValueNotQuoted = 2427;
inline constexpr uint32_t kXmlNameExpected = 2428;
inline constexpr uint32_t kReformatXml = 2436;
inline constexpr uint32_t kUnformatXml = 2437;
inline constexpr uint32_t kCredentialsHeading = 2461;
inline constexpr uint32_t kMarkConflicts = 2494;
inline constexpr uint32_t kEncodingUtf16leMark = 2495;
inline constexpr uint32_t kEncodingUtf16beMark = 2496;
inline constexpr uint32_t kEncodingUtf32leMark = 2497;
inline constexpr uint32_t kEncodingUtf32beMark = 2498;
inline constexpr uint32_t kEncodingUtf16le = 2499;
inline constexpr uint32_t kEncodingUtf16be = 2500;
inline constexpr uint32_t kEncodingUtf32le = 2501;
inline constexpr uint32_t kEncodingUtf32be = 2502;
inline constexpr uint32_t kEncodingUtf7 = 2503;
inline constexpr uint32_t kLineSynchronizationLink = 2504;
inline constexpr uint32_t kOffsetSynchronizationLink = 2505;
inline constexpr uint32_t kEditReadOnlyFileQuestion = 61200;
inline constexpr uint32_t kTyping = 61201;
inline constexpr uint32_t kDelete = 61202;
inline constexpr uint32_t kCut = 61203;
inline constexpr uint32_t kReloadDiscardsChangesQuestion = 61205;
inline constexpr uint32_t kChangedOnDiskWithUnsavedChanges = 61206;
inline constexpr uint32_t kBookmarkComment = 61218;
inline constexpr uint32_t kMergingReplace = 61222;
inline constexpr uint32_t kMergingInsertBefore = 61223;
inline constexpr uint32_t kMergingAddAfter = 61224;
inline constexpr uint32_t kMergingDelete = 61225;
inline constexpr uint32_t kMergingReplaceWithLeftThenRight = 61226;
inline constexpr uint32_t kMergingReplaceWithRightThenLeft = 61227;
inline constexpr uint32_t kNotAnInteger = 61712;
inline constexpr uint32_t kNotAPositiveInteger = 61713;
inline constexpr uint32_t kWholeNumberRange = 61714;
inline constexpr uint32_t kDecimalRange = 61715;
inline constexpr uint32_t kArchiveDataEnds = 64600;
inline constexpr uint32_t kArchiveNotRecognised = 64601;
inline constexpr uint32_t kArchiveCountTooLarge = 64602;
inline constexpr uint32_t kHexTextInvalid = 64603;
inline constexpr uint32_t kVfsCopyCancelled = 64610;
inline constexpr uint32_t kVfsDeleteCancelled = 64611;
inline constexpr uint32_t kVfsCopyReplaceFailed = 64612;
inline constexpr uint32_t kArchiveIsFolder = 64620;
inline constexpr uint32_t kArchiveNoData = 64621;
inline constexpr uint32_t kArchiveStreamTooLarge = 64622;
inline constexpr uint32_t kSavedRecordsNotTiling = 64640;
inline constexpr uint32_t kSavedSpanOutsideLine = 64641;
inline constexpr uint32_t kSavedStateInvalid = 64642;
inline constexpr uint32_t kSavedLineEndingInvalid = 64643;
inline constexpr uint32_t kSavedValueInvalid = 64644;
inline constexpr uint32_t kSavedExpressionInvalid = 64645;
inline constexpr uint32_t kSavedBinaryStatesInvalid = 64646;
inline constexpr uint32_t kBinarySpanTooLarge = 64647;
inline constexpr uint32_t kBinaryFileTooLarge = 64648;
inline constexpr uint32_t kPicturesTooLarge = 64680;
// What a key of an image panel changed, in the status bar.
inline constexpr uint32_t kDifferingPixelsShown = 64692;
inline constexpr uint32_t kDifferingPixelsHidden = 64693;
inline constexpr uint32_t kSamePixelsShown = 64694;
inline constexpr uint32_t kSamePixelsHidden = 64695;
inline constexpr uint32_t kDifferingPixelsTintedLighter = 64696;
inline constexpr uint32_t kDifferingPixelsTintedDarker = 64697;
inline constexpr uint32_t kDifferingPixelsNotTinted = 64698;
inline constexpr uint32_t kArchiveLibraryLayout = 64690;
inline constexpr uint32_t kPasswordsNotSaved = 64691;
// The text that names a file that is not a regular file and goes on past the read limit: %1 the file,
// %2 the limit in MiB.
inline constexpr uint32_t kNonRegularFileTooLarge = 64720;
// %1 the file: refused because replacing it would take it from its owner.
inline constexpr uint32_t kSaveWouldTakeOwnership = 64721;
inline constexpr uint32_t kSyntaxUserLanguagesUnreadable = 64760;
inline constexpr uint32_t kSyntaxVariableRefersToItself = 64761;
// The question before a save over a file that changed on disk since it was read: Yes writes over it, No
// reads the file again (the edits made here are lost), Cancel leaves both as they are.
inline constexpr uint32_t kFileChangedBeforeSaveQuestion = 64800;
inline constexpr uint32_t kComparisonFailed = 64801;

// The folder comparison window: path field cues, the finished scan's status text, column captions.
inline constexpr uint32_t kFolderFieldCue = 414;
inline constexpr uint32_t kBaseFolderFieldCue = 248;
inline constexpr uint32_t kFolderComparisonComplete = 421;
inline constexpr uint32_t kNameColumnCaption = 419;
inline constexpr uint32_t kFileStampsColumnCaption = 640;
inline constexpr uint32_t kChangesColumnCaption = 236;
// The preferences: a new interface language's notice, the maintenance page's questions and the titles of
// the pages the program opens by name.
inline constexpr uint32_t kInterfaceLanguageNextStart = 153;
inline constexpr uint32_t kClearHistoriesQuestion = 167;
inline constexpr uint32_t kResetPreferencesQuestion = 733;
// The snapshot switch's setup run: %1 the code in decimal, %2 the system's text for it.
inline constexpr uint32_t kCannotLaunchElevatedSetup = 771;
inline constexpr uint32_t kElevatedSetupFailed = 772;
inline constexpr uint32_t kExpressionsPageTitle = 359;
inline constexpr uint32_t kFolderFiltersPageTitle = 560;

// The folder filters page and its editors: a scheme name in use, the new pattern's title, the texts of a
// pattern's two numbers, the new scheme's name and the pattern list's captions.
inline constexpr uint32_t kDuplicateSchemeName = 149;
inline constexpr uint32_t kNewPatternTitle = 556;
inline constexpr uint32_t kFilterExclude = 557;
inline constexpr uint32_t kFilterFiles = 558;
inline constexpr uint32_t kFilterFilesAndFolders = 559;
inline constexpr uint32_t kFilterFolders = 561;
inline constexpr uint32_t kFilterInclude = 562;
inline constexpr uint32_t kFilterUnknown = 563;
inline constexpr uint32_t kFilterKindColumn = 564;
inline constexpr uint32_t kNewSchemeName = 565;
inline constexpr uint32_t kFilterPatternColumn = 566;
inline constexpr uint32_t kFilterColumn = 567;
// The expression editors' fields list (the whole match's row, the captions), the rule lists' captions and
// a new rule's description and sample.
inline constexpr uint32_t kWholeMatchField = 357;
inline constexpr uint32_t kFieldMatchColumn = 358;
inline constexpr uint32_t kFieldColumn = 360;
inline constexpr uint32_t kRuleDescriptionColumn = 298;
inline constexpr uint32_t kRuleExpressionColumn = 356;
inline constexpr uint32_t kNewRuleDescription = 955;
inline constexpr uint32_t kNewRuleSample = 956;
// The syntax highlighting page and the generic languages: the style list's caption, a language's entry (%1
// its name, %2 its patterns), the language list's caption, repeated patterns, a new language's name.
inline constexpr uint32_t kStyleColumn = 734;
inline constexpr uint32_t kLexerEntry = 2422;
inline constexpr uint32_t kLanguageColumn = 751;
inline constexpr uint32_t kRepeatedLanguagePatterns = 912;
inline constexpr uint32_t kNewLanguageName = 954;
// The printing pages' format buttons and the items of their tag menu.
inline constexpr uint32_t kPrintFormatCentre = 33038;
inline constexpr uint32_t kPrintFormatAlignLeft = 33039;
inline constexpr uint32_t kPrintFormatAlignRight = 33040;
inline constexpr uint32_t kPrintFormatBold = 33041;
inline constexpr uint32_t kPrintFormatFont = 33042;
inline constexpr uint32_t kPrintFormatInsertTag = 33043;
inline constexpr uint32_t kPrintFormatItalic = 33044;
inline constexpr uint32_t kPrintFormatUnderline = 33045;
inline constexpr uint32_t kPrintTagSummary = 33000;
inline constexpr uint32_t kPrintTagTime = 33001;
inline constexpr uint32_t kPrintTagFirstName = 33002;
inline constexpr uint32_t kPrintTagFirstPath = 33003;
inline constexpr uint32_t kPrintTagPageCount = 33004;
inline constexpr uint32_t kPrintTagPage = 33005;
inline constexpr uint32_t kPrintTagSecondName = 33006;
inline constexpr uint32_t kPrintTagSecondPath = 33007;
inline constexpr uint32_t kPrintTagThirdName = 33008;
inline constexpr uint32_t kPrintTagThirdPath = 33009;
inline constexpr uint32_t kPrintTagFirstTitle = 33292;
inline constexpr uint32_t kPrintTagSecondTitle = 33293;
inline constexpr uint32_t kPrintTagThirdTitle = 33294;

// The update notice and the crash reporter's texts.
inline constexpr uint32_t kNewerBuildNotice = 731;
inline constexpr uint32_t kNewerVersionAvailable = 746;
// The notification bar's do-not-show-again box.
inline constexpr uint32_t kDoNotShowNoticeAgain = 747;
inline constexpr uint32_t kCrashReportEmailCue = 321;
inline constexpr uint32_t kCrashReportContents = 603;
inline constexpr uint32_t kCrashFileUnreadable = 226;
inline constexpr uint32_t kCrashFileNumber = 407;
inline constexpr uint32_t kCrashFileRestNotShown = 608;
// The face of the technical view's text.
inline constexpr uint32_t kCrashViewFontFace = 415;
// The upload dialog's button while it runs and once it has ended, and its title after a failure.
inline constexpr uint32_t kCrashUploadCancel = 64887;
inline constexpr uint32_t kCrashUploadClose = 64888;
inline constexpr uint32_t kCrashReportNotSent = 64889;
// The Dump Application State command: its question, save dialog, failures (%1 the error as 0x%08X, %2 in
// decimal) and the thanks that name the saved file (%1).
inline constexpr uint32_t kDumpStateQuestion = 64880;
inline constexpr uint32_t kDumpStateTitle = 64881;
inline constexpr uint32_t kDumpStateFileName = 64882;
inline constexpr uint32_t kDumpStateFilter = 64883;
inline constexpr uint32_t kDumpStateFileNotMade = 64884;
inline constexpr uint32_t kDumpStateNotWritten = 64885;
inline constexpr uint32_t kDumpStateWritten = 64886;

// Printing a comparison to a file and the failure of a print.
inline constexpr uint32_t kPrintFileExtension = 61509;
inline constexpr uint32_t kPrintFileName = 61510;
inline constexpr uint32_t kPrintFileFilter = 61511;
inline constexpr uint32_t kPrintToFileTitle = 61512;
inline constexpr uint32_t kPrintFailed = 61702;
inline constexpr uint32_t kPrintPreviewTitle = 61703;

// The preferences' file types (the kind names in kind order, the editor caption of a new entry and the list's
// columns), saved passwords (the list's columns and the name of a Perforce server) and the font dialog's
// captions of the line states.
inline constexpr uint32_t kFileTypeKindText = 656;
inline constexpr uint32_t kFileTypeKindBinary = 215;
inline constexpr uint32_t kFileTypeKindImage = 457;
inline constexpr uint32_t kFileTypeKindXml = 2434;
inline constexpr uint32_t kFileTypeKindNumbers = 2491;
inline constexpr uint32_t kFileTypeKindRecords = 2493;
inline constexpr uint32_t kNewFileTypeCaption = 2424;
inline constexpr uint32_t kFileTypePatternsColumn = 401;
inline constexpr uint32_t kFileTypeKindColumn = 402;
inline constexpr uint32_t kFileTypeFilterColumn = 737;
inline constexpr uint32_t kPasswordServerColumn = 755;
inline constexpr uint32_t kPasswordUserColumn = 756;
inline constexpr uint32_t kPasswordColumn = 757;
inline constexpr uint32_t kPasswordServerTypeColumn = 758;
inline constexpr uint32_t kPerforceServer = 759;
inline constexpr uint32_t kUnchangedFontCaption = 667;
inline constexpr uint32_t kRemovedFontCaption = 610;
inline constexpr uint32_t kInsertedFontCaption = 452;
inline constexpr uint32_t kChangedFontCaption = 231;

// The batch file operations of a folder comparison (copy, delete, merge) and their log.
// Lines of a batch's log: the message as a progress, plain, warning or error line, the line's whole text, its
// subject and its detail.
inline constexpr uint32_t kCopyLogProgressLine = 3321000;
inline constexpr uint32_t kCopyLogPlainLine = 3321001;
inline constexpr uint32_t kCopyLogWarningLine = 3321002;
inline constexpr uint32_t kCopyLogErrorLine = 3321003;
inline constexpr uint32_t kCopyLogLineText = 3321004;
inline constexpr uint32_t kCopyLogSubject = 3321005;
inline constexpr uint32_t kCopyLogDetail = 3321006;
// The steps and outcomes a copy writes into its log.
inline constexpr uint32_t kCopyRunStarted = 3321010;
inline constexpr uint32_t kCopyingFileLine = 3321011;
inline constexpr uint32_t kCreatingFolderLine = 3321012;
inline constexpr uint32_t kFolderExistsLine = 3321013;
inline constexpr uint32_t kClearingAttributesLine = 3321014;
inline constexpr uint32_t kRemovingExistingLine = 3321015;
inline constexpr uint32_t kSkippedExistingFile = 3321016;
inline constexpr uint32_t kSkippedProtectedFile = 3321017;
inline constexpr uint32_t kSkippedExistingFolder = 3321018;
inline constexpr uint32_t kExistingFolderNotRemoved = 3321019;
inline constexpr uint32_t kCouldNotRemoveExisting = 3321020;
inline constexpr uint32_t kCopyFailed = 3321021;
inline constexpr uint32_t kCopyFolderItemFailed = 3321022;
inline constexpr uint32_t kCreateFolderFailed = 3321023;
inline constexpr uint32_t kReadFolderFailed = 3321024;
inline constexpr uint32_t kClearAttributesFailed = 3321025;
inline constexpr uint32_t kReadDestinationFailed = 3321026;
inline constexpr uint32_t kNameLeadsOutside = 3321027;
inline constexpr uint32_t kLinkLeadsOutside = 3321028;
inline constexpr uint32_t kLinkCopied = 3321029;
inline constexpr uint32_t kLinkNotCopied = 3321030;
inline constexpr uint32_t kCopyCancelled = 3321031;
// A name refused only because a location of an archive or a plug-in file system cannot hold it.
inline constexpr uint32_t kNameNotCarried = 3321034;
// The comments a copy leaves on the rows.
inline constexpr uint32_t kCopiedComment = 3321032;
inline constexpr uint32_t kNotCopiedComment = 3321033;
// The questions before an existing item is replaced: %1 the destination, %2 and %3 its size and time, %4 the
// source, %5 and %6 its size and time.
inline constexpr uint32_t kReplaceQuestionCaption = 3321040;
inline constexpr uint32_t kReplaceFileQuestion = 3321041;
inline constexpr uint32_t kReplaceProtectedFileQuestion = 3321042;
inline constexpr uint32_t kReplaceFolderQuestion = 3321043;
inline constexpr uint32_t kCopyWithoutEncryptionQuestion = 3321044;
// The progress window of a batch: its finished text, its button once finished, the log's column headings, and
// the failure to start.
inline constexpr uint32_t kCopyFinishedText = 3321050;
inline constexpr uint32_t kCopyCloseButton = 3321051;
inline constexpr uint32_t kLogColumnAction = 3321052;
inline constexpr uint32_t kLogColumnItem = 3321053;
inline constexpr uint32_t kLogColumnDetail = 3321054;
inline constexpr uint32_t kCopyThreadFailed = 3321055;
// The copy dialog's columns and its folder choosers' titles.
inline constexpr uint32_t kCopyColumnItem = 3321060;
inline constexpr uint32_t kCopyColumnDestination = 3321061;
inline constexpr uint32_t kChooseDestinationFolder = 3321062;
inline constexpr uint32_t kCopyToFolderTitle = 3321063;
// The batched merge's plan and merge lines: %1 the item.
inline constexpr uint32_t kMergePlanStarted = 3321070;
inline constexpr uint32_t kMergePlanConflict = 3321071;
inline constexpr uint32_t kMergePlanDelete = 3321072;
inline constexpr uint32_t kMergePlanCopyFirst = 3321073;
inline constexpr uint32_t kMergePlanCopyThird = 3321074;
inline constexpr uint32_t kMergePlanMerge = 3321075;
inline constexpr uint32_t kMergePlanMergeNew = 3321076;
inline constexpr uint32_t kMergePlanSkip = 3321077;
inline constexpr uint32_t kMergeComparing = 3321078;
inline constexpr uint32_t kMergeMiddleMissing = 3321079;
inline constexpr uint32_t kMergeReadFailed = 3321080;
inline constexpr uint32_t kMergeConflicts = 3321081;
inline constexpr uint32_t kMergeConflictCount = 3321082;
inline constexpr uint32_t kMergeWriting = 3321083;
inline constexpr uint32_t kMergeWriteFailed = 3321084;
inline constexpr uint32_t kMergedComment = 3321085;
inline constexpr uint32_t kMergeConflictComment = 3321086;
inline constexpr uint32_t kMergeTargetIsFolder = 3321087;
inline constexpr uint32_t kMergeMarkedConflict = 3321088;
inline constexpr uint32_t kMergeOuterMissing = 3321089;
// After a batched merge, and the save dialog of its log.
inline constexpr uint32_t kSaveMergeLogQuestion = 3321090;
inline constexpr uint32_t kMergeLogFileName = 3321091;
inline constexpr uint32_t kMergeLogFilter = 3321092;
inline constexpr uint32_t kSaveMergeLogTitle = 3321093;
// The merge dialog's columns and operations.
inline constexpr uint32_t kMergeColumnOperation = 3321094;
inline constexpr uint32_t kMergeColumnItem = 3321095;
inline constexpr uint32_t kMergeOperationDelete = 3321096;
inline constexpr uint32_t kMergeOperationMerge = 3321097;
inline constexpr uint32_t kMergeOperationCopyFirst = 3321098;
inline constexpr uint32_t kMergeOperationCopyOther = 3321099;
inline constexpr uint32_t kMergeOperationSkip = 3321100;
inline constexpr uint32_t kMergeOperationMark = 3321101;
// The proposed name and the title of a folder comparison saved to a file.
inline constexpr uint32_t kFolderComparisonFileName = 3321110;
inline constexpr uint32_t kSaveFolderComparisonAs = 3321111;
// The report options dialog: its title and OK button, the page titles of the file report types, the save
// dialog's filters of the outputs, and the progress dialogs' captions.
inline constexpr uint32_t kReportDiffPage = 302;
inline constexpr uint32_t kReportOptionsOk = 444;
inline constexpr uint32_t kReportHtmlPage = 449;
inline constexpr uint32_t kReportHtmlFilter = 600;
inline constexpr uint32_t kReportDiffFilter = 601;
inline constexpr uint32_t kReportXmlFilter = 602;
inline constexpr uint32_t kReportOptionsTitle = 605;
inline constexpr uint32_t kReportXmlPage = 702;
// The HTML slide show: its proposed file name, title, type name and page title, a picture that could not be
// made, and a process without the painter of slides.
inline constexpr uint32_t kReportSlideShowFileName = 285;
inline constexpr uint32_t kReportSlideShowTitle = 369;
inline constexpr uint32_t kReportSlideShowName = 450;
inline constexpr uint32_t kReportSlideShowPage = 451;
inline constexpr uint32_t kReportSlidePictureFailed = 3331001;
inline constexpr uint32_t kReportSlidesNeedDisplay = 3331002;
// The folder report options dialog's title.
inline constexpr uint32_t kFolderReportOptionsTitle = 438;
// The file managers' konfa items (shellcompare): the three commands and their tips, " (+ %1 in queue)" after
// compare while items are queued, the reports' caption, and its two failures (%1 the error).
inline constexpr uint32_t kShellCompareCommand = 2200100;
inline constexpr uint32_t kShellCompareCaption = 2200101;
inline constexpr uint32_t kShellCompareTip = 2200102;
inline constexpr uint32_t kShellQueueCommand = 2200103;
inline constexpr uint32_t kShellQueueTip = 2200104;
inline constexpr uint32_t kShellClearQueueCommand = 2200105;
inline constexpr uint32_t kShellClearQueueTip = 2200106;
inline constexpr uint32_t kShellQueuedCount = 2200107;
inline constexpr uint32_t kShellCannotStartKonfa = 2200200;
inline constexpr uint32_t kShellCannotCompare = 2200201;

// The question before a main window with comparisons closes, when the settings ask for it.
inline constexpr uint32_t kConfirmCloseFrame = 136;
// Said when memory ran out, before the windows close.
inline constexpr uint32_t kOutOfMemoryPrompt = 920;
// The headings of the ribbon galleries' groups: the entries in use, then the others.
inline constexpr uint32_t kGalleryEntriesInUse = 949;
inline constexpr uint32_t kGalleryEntriesNotInUse = 950;

} // namespace ondrix::stringid
