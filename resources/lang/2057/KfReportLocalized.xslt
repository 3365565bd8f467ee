<?xml version="1.0" encoding="utf-8"?>
<!-- konfa's report style sheet (English): turns a report document into one self-contained HTML page.
     No script and nothing fetched: the colours come from the document's own display classes. -->
<xsl:stylesheet version="1.0"
                xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
                xmlns:kf="http://www.ondrix.com/2002/Konfa/Reporting"
                exclude-result-prefixes="kf">

  <xsl:output method="html" encoding="UTF-8" indent="no" doctype-system="about:legacy-compat"/>

  <!-- Set by the program to the charset of the report file before the transformation. -->
  <xsl:variable name="outputEncoding">utf-8</xsl:variable>

  <xsl:template match="/">
    <xsl:apply-templates select="kf:report"/>
  </xsl:template>

  <xsl:template match="kf:report">
    <html lang="en">
      <head>
        <meta http-equiv="Content-Type" content="text/html; charset={$outputEncoding}"/>
        <meta name="viewport" content="width=device-width, initial-scale=1"/>
        <title><xsl:value-of select="kf:metaData/kf:title"/></title>
        <style>
          <xsl:call-template name="base-css"/>
          <xsl:apply-templates select="kf:metaData/kf:classes" mode="css"/>
        </style>
      </head>
      <body>
        <xsl:choose>
          <xsl:when test="@type = 'FileComparison'">
            <xsl:call-template name="file-comparison"/>
          </xsl:when>
          <xsl:when test="@type = 'FolderComparison'">
            <xsl:call-template name="folder-comparison"/>
          </xsl:when>
          <xsl:when test="@type = 'FileComparisonStatistics' or @type = 'FolderComparisonStatistics'">
            <xsl:call-template name="statistics"/>
          </xsl:when>
          <xsl:when test="@type = 'FileSlideshowSummary'">
            <xsl:call-template name="slideshow-summary"/>
          </xsl:when>
          <xsl:when test="@type = 'FileSlideshowSlide'">
            <xsl:call-template name="slideshow-slide"/>
          </xsl:when>
          <xsl:otherwise>
            <h1><xsl:value-of select="kf:metaData/kf:title"/></h1>
            <p>This page shows file comparison reports; this document is of the type
              <xsl:value-of select="@type"/>.</p>
          </xsl:otherwise>
        </xsl:choose>
      </body>
    </html>
  </xsl:template>

  <xsl:template name="base-css">
body { font-family: sans-serif; margin: 1em; color: #000; background: #fff; }
h1 { font-size: 1.4em; margin: 0 0 .5em 0; }
table.info { border-collapse: collapse; margin-bottom: 1em; }
table.info th, table.info td { border: 1px solid #bbb; padding: .2em .5em; text-align: left; vertical-align: top; }
table.info td.path { word-break: break-all; }
table.diff { border-collapse: collapse; width: 100%; table-layout: fixed; font-family: monospace; font-size: .9em; }
table.diff td { vertical-align: top; padding: 0 .3em; white-space: pre-wrap; word-wrap: break-word; }
table.diff td.n { width: 4em; text-align: right; color: #666; background: #f4f4f4; border-right: 1px solid #ccc; }
table.diff tr.omitted td { text-align: center; color: #666; background: #eee; font-style: italic; }
table.diff tbody { border-top: 1px solid #ddd; }
table.diff td.t span.c { border: 1px solid rgba(0, 0, 0, .35); border-width: 1px 0; font-weight: bold; }
table.diff td.t span.first { border-left-width: 1px; }
table.diff td.t span.last { border-right-width: 1px; }
span.byte { font-size: .75em; padding: 0 .15em; margin: 0 .05em; border-radius: .25em; background: rgba(0, 0, 0, .15);
  font-weight: normal; vertical-align: .1em; }
.legend span { padding: 0 .5em; margin-right: .5em; border: 1px solid #ccc; }
table.tree { border-collapse: collapse; width: 100%; font-size: .9em; }
table.tree th { text-align: left; background: #eee; border-bottom: 1px solid #bbb; padding: .2em .4em; }
table.tree th.side { border-left: 2px solid #bbb; }
table.tree td { padding: .1em .4em; vertical-align: top; border-bottom: 1px solid #eee; }
table.tree td.name { border-left: 2px solid #bbb; word-break: break-all; }
table.tree td.num { text-align: right; white-space: nowrap; }
table.tree td.time { white-space: nowrap; }
table.tree tr.folder td.name { font-weight: bold; }
table.tree tr.selected td { outline: 1px dotted #555; }
table.tree span.glyph { display: inline-block; width: .8em; height: .9em; margin-right: .35em; vertical-align: -.1em;
  border: 1px solid #777; background: #fff; border-radius: 0 .25em 0 0; }
table.tree span.glyph.folder { width: 1em; height: .7em; background: #f3cf6b; border-color: #b8902c; border-radius: .1em; }
table.tree img.icon { vertical-align: -.15em; margin-right: .35em; }
table.tree span.note { color: #a00; font-style: italic; }
nav.slides { margin: 0 0 .6em 0; }
nav.slides a, nav.slides span.off { display: inline-block; padding: .15em .7em; margin-right: .4em; border: 1px solid #bbb;
  border-radius: .3em; text-decoration: none; color: #1a4f8b; background: #f6f6f6; }
nav.slides span.off { color: #999; }
nav.slides span.count { color: #555; margin-left: .4em; }
img.slide { display: block; border: 1px solid #bbb; max-width: 100%; height: auto; }
@media (max-width: 700px) {
  table.tree td.time, table.tree th.time { display: none; }
  table.diff, table.diff tbody, table.diff tr, table.diff td { display: block; width: auto; }
  table.diff td.n { display: inline-block; width: auto; min-width: 3em; border: none; }
  table.diff td.t { display: inline; }
  table.diff tr { border-bottom: 1px solid #eee; }
  table.diff td.empty { display: none; }
}
@media print {
  body { margin: 0; }
  table.diff { font-size: 8pt; }
  table.diff tbody { break-inside: avoid; }
  * { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
}
  </xsl:template>

  <!-- The style element's text is written as it stands: only names and values made of these characters
       reach it, so no document text can end the element or fetch anything. -->
  <xsl:variable name="cssSafe">abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789#-_., %</xsl:variable>

  <!-- One CSS rule per display class of a file: .f1-C, .f2-I, .f2-UC ... -->
  <xsl:template match="kf:classes" mode="css">
    <xsl:variable name="file" select="@file | @folder"/>
    <xsl:for-each select="kf:class[translate(concat($file, @name), $cssSafe, '') = '']">
      <xsl:text>.f</xsl:text><xsl:value-of select="$file"/>-<xsl:value-of select="@name"/>
      <xsl:text> { </xsl:text>
      <xsl:for-each select="kf:cssAttribute[@name = 'color' or @name = 'background-color' or @name = 'font-weight' or @name = 'font-style' or @name = 'text-decoration'][translate(., $cssSafe, '') = '']">
        <xsl:value-of select="@name"/>: <xsl:value-of select="."/>; </xsl:for-each>
      <xsl:text>}&#10;</xsl:text>
    </xsl:for-each>
  </xsl:template>

  <xsl:template name="file-comparison">
    <xsl:variable name="meta" select="kf:metaData"/>
    <xsl:variable name="files" select="count($meta/kf:fileDetails)"/>
    <h1><xsl:value-of select="$meta/kf:title"/></h1>
    <table class="info">
      <tr><th>Produced</th><td><xsl:value-of select="$meta/kf:date"/></td></tr>
      <xsl:for-each select="$meta/kf:fileDetails">
        <tr>
          <th>File <xsl:value-of select="@file"/></th>
          <td class="path">
            <xsl:call-template name="file-name"/>
            <xsl:if test="string(kf:location) != ''"><br/><xsl:apply-templates select="kf:location" mode="text"/></xsl:if>
            <br/>Last modified: <xsl:value-of select="kf:lastModified"/>
          </td>
        </tr>
      </xsl:for-each>
    </table>
    <xsl:apply-templates select="$meta/kf:changeSummaries"/>
    <p class="legend">
      <span class="f1-C">Changed</span>
      <span class="f2-I">Inserted</span>
      <span class="f1-R">Removed</span>
    </p>
    <table class="diff">
      <colgroup>
        <xsl:call-template name="columns"><xsl:with-param name="count" select="$files"/></xsl:call-template>
      </colgroup>
      <xsl:for-each select="kf:rowData/kf:rowGroup">
        <tbody>
          <xsl:for-each select="kf:row | kf:omitted">
            <xsl:choose>
              <xsl:when test="self::kf:omitted">
                <tr class="omitted"><td colspan="{2 * $files}"><xsl:value-of select="@rows"/> unchanged lines not shown</td></tr>
              </xsl:when>
              <xsl:otherwise>
                <xsl:variable name="row" select="."/>
                <tr>
                  <xsl:call-template name="cells">
                    <xsl:with-param name="row" select="$row"/>
                    <xsl:with-param name="file" select="1"/>
                    <xsl:with-param name="files" select="$files"/>
                  </xsl:call-template>
                </tr>
              </xsl:otherwise>
            </xsl:choose>
          </xsl:for-each>
        </tbody>
      </xsl:for-each>
    </table>
  </xsl:template>

  <xsl:template name="columns">
    <xsl:param name="count"/>
    <xsl:if test="$count &gt; 0">
      <col style="width: 4em"/><col/>
      <xsl:call-template name="columns"><xsl:with-param name="count" select="$count - 1"/></xsl:call-template>
    </xsl:if>
  </xsl:template>

  <!-- The number and text cells of files file..files in one row. -->
  <xsl:template name="cells">
    <xsl:param name="row"/>
    <xsl:param name="file"/>
    <xsl:param name="files"/>
    <xsl:if test="$file &lt;= $files">
      <xsl:variable name="ln" select="$row/kf:ln[@file = $file]"/>
      <xsl:choose>
        <xsl:when test="$ln">
          <td class="n"><xsl:value-of select="$ln/@number"/></td>
          <td class="t f{$file}-{$ln/@class}"><xsl:apply-templates select="$ln/kf:sg | $ln/kf:bookmarkComment"/></td>
        </xsl:when>
        <xsl:otherwise>
          <td class="n empty"></td><td class="t empty"></td>
        </xsl:otherwise>
      </xsl:choose>
      <xsl:call-template name="cells">
        <xsl:with-param name="row" select="$row"/>
        <xsl:with-param name="file" select="$file + 1"/>
        <xsl:with-param name="files" select="$files"/>
      </xsl:call-template>
    </xsl:if>
  </xsl:template>

  <!-- A segment: changed characters carry their own class; unchanged ones take the line's. -->
  <xsl:template match="kf:sg">
    <xsl:choose>
      <xsl:when test="translate(@class, 'U', '') = ''"><xsl:apply-templates mode="text"/></xsl:when>
      <xsl:otherwise>
        <!-- A change is cut into pieces of a few characters, so that long lines wrap; the pieces of one
             change are drawn as one box: only the first has a left edge and only the last a right one. -->
        <xsl:variable name="first">
          <xsl:if test="not(preceding-sibling::*[1][self::kf:sg]/@class = @class)"> first</xsl:if>
        </xsl:variable>
        <xsl:variable name="last">
          <xsl:if test="not(following-sibling::*[1][self::kf:sg]/@class = @class)"> last</xsl:if>
        </xsl:variable>
        <span class="c f{../@file}-{@class}{$first}{$last}"><xsl:apply-templates mode="text"/></span>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template match="kf:bookmarkComment">
    <span class="bookmark"><xsl:text> [</xsl:text><xsl:apply-templates mode="text"/>]</span>
  </xsl:template>

  <xsl:template match="kf:s" mode="text"><xsl:text> </xsl:text></xsl:template>
  <xsl:template match="kf:t" mode="text"><xsl:text>&#9;</xsl:text></xsl:template>
  <xsl:template match="kf:cr | kf:lf" mode="text"/>
  <!-- A byte that did not decode: its value in hexadecimal, marked. -->
  <xsl:template match="kf:byte" mode="text"><span class="byte"><xsl:value-of select="."/></span></xsl:template>
  <xsl:template match="kf:title | kf:name | kf:location" mode="text"><xsl:apply-templates mode="text"/></xsl:template>
  <!-- A file is named by its panel title, or by its own name when the panel has none. -->
  <xsl:template name="file-name">
    <xsl:choose>
      <xsl:when test="string(kf:title) != ''"><xsl:apply-templates select="kf:title" mode="text"/></xsl:when>
      <xsl:otherwise><xsl:apply-templates select="kf:name" mode="text"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>
  <xsl:template match="text()" mode="text"><xsl:value-of select="."/></xsl:template>

  <!-- A folder comparison: the compared folders, the summaries, and the rows as a tree table with each
       folder's name, size, time and change count side by side. -->
  <xsl:template name="folder-comparison">
    <xsl:variable name="meta" select="kf:metaData"/>
    <xsl:variable name="folders" select="count($meta/kf:folderDetails)"/>
    <h1><xsl:value-of select="$meta/kf:title"/></h1>
    <table class="info">
      <tr><th>Produced</th><td><xsl:value-of select="$meta/kf:date"/></td></tr>
      <xsl:for-each select="$meta/kf:folderDetails">
        <tr>
          <th>Folder <xsl:value-of select="@folder"/></th>
          <td class="path">
            <xsl:apply-templates select="kf:name" mode="text"/>
            <xsl:if test="string(kf:location) != ''"><br/><xsl:apply-templates select="kf:location" mode="text"/></xsl:if>
          </td>
        </tr>
      </xsl:for-each>
    </table>
    <xsl:call-template name="folder-change-summaries">
      <xsl:with-param name="summaries" select="$meta/kf:changeSummaries[@set = 'all']"/>
    </xsl:call-template>
    <p class="legend">
      <span class="f1-C">Changed</span>
      <span class="f2-I">Inserted</span>
      <span class="f1-R">Removed</span>
    </p>
    <table class="tree">
      <thead>
        <tr>
          <xsl:for-each select="$meta/kf:folderDetails">
            <th class="side">Folder <xsl:value-of select="@folder"/></th><th>Size</th><th class="time">Modified</th><th>Changes</th>
          </xsl:for-each>
        </tr>
      </thead>
      <tbody>
        <xsl:for-each select="kf:rowData/kf:row">
          <xsl:variable name="row" select="."/>
          <tr>
            <xsl:attribute name="class">
              <xsl:if test="kf:file/@kind = 'folder'">folder </xsl:if>
              <xsl:if test="@selected = 'true'">selected</xsl:if>
            </xsl:attribute>
            <xsl:for-each select="$meta/kf:folderDetails">
              <xsl:variable name="n" select="@folder"/>
              <xsl:variable name="file" select="$row/kf:file[@folder = $n]"/>
              <xsl:choose>
                <xsl:when test="$file">
                  <td class="name f{$n}-{$file/@class}" style="padding-left: {0.4 + 1.2 * $file/@level}em">
                    <xsl:choose>
                      <xsl:when test="$file/@icon"><img class="icon" src="{$file/@icon}" alt="" width="16" height="16"/></xsl:when>
                      <xsl:otherwise><span class="glyph"><xsl:if test="$file/@kind = 'folder'"><xsl:attribute name="class">glyph folder</xsl:attribute></xsl:if></span></xsl:otherwise>
                    </xsl:choose>
                    <xsl:choose>
                      <xsl:when test="$row/@url"><a href="{$row/@url}"><xsl:value-of select="$file/@name"/></a></xsl:when>
                      <xsl:otherwise><xsl:value-of select="$file/@name"/></xsl:otherwise>
                    </xsl:choose>
                    <xsl:if test="$row/@error = 'toolarge'"> <span class="note">(too large for a report)</span></xsl:if>
                    <xsl:if test="$row/@error = 'non-text'"> <span class="note">(not text)</span></xsl:if>
                    <xsl:if test="$row/@error = 'failed'"> <span class="note">(report failed)</span></xsl:if>
                  </td>
                  <td class="num f{$n}-{$file/@class}"><xsl:if test="not($file/@kind = 'folder')"><xsl:value-of select="$file/@size"/></xsl:if></td>
                  <td class="time f{$n}-{$file/@class}"><xsl:value-of select="$file/@timestamp"/></td>
                  <td class="num f{$n}-{$file/@class}"><xsl:if test="not($file/@kind = 'folder') and $n &lt; $folders"><xsl:value-of select="$file/@changeCount"/></xsl:if></td>
                </xsl:when>
                <xsl:otherwise>
                  <td class="name"></td><td></td><td class="time"></td><td></td>
                </xsl:otherwise>
              </xsl:choose>
            </xsl:for-each>
          </tr>
        </xsl:for-each>
      </tbody>
    </table>
  </xsl:template>

  <xsl:template name="folder-change-summaries">
    <xsl:param name="summaries"/>
    <table class="info">
      <tr><th>Folders</th><th>Changed files</th><th>Inserted files</th><th>Removed files</th><th>Unchanged files</th><th>Changed lines</th></tr>
      <xsl:for-each select="$summaries/kf:changeSummary">
        <tr>
          <td><xsl:value-of select="@folders"/></td>
          <td><xsl:value-of select="kf:changeCount[@type = 'changed']/@files"/></td>
          <td><xsl:value-of select="kf:changeCount[@type = 'inserted']/@files"/></td>
          <td><xsl:value-of select="kf:changeCount[@type = 'removed']/@files"/></td>
          <td><xsl:value-of select="kf:changeCount[@type = 'unchanged']/@files"/></td>
          <td><xsl:value-of select="kf:changeCount[@type = 'changed']/@lines"/></td>
        </tr>
      </xsl:for-each>
    </table>
  </xsl:template>

  <xsl:template match="kf:name" mode="text"><xsl:apply-templates mode="text"/></xsl:template>

  <!-- The statistics window's page: the compared files or folders and their change counts. -->
  <xsl:template name="statistics">
    <xsl:variable name="meta" select="kf:metaData"/>
    <h1>
      <xsl:choose>
        <xsl:when test="string($meta/kf:title) != ''"><xsl:value-of select="$meta/kf:title"/></xsl:when>
        <xsl:otherwise>Comparison Statistics</xsl:otherwise>
      </xsl:choose>
    </h1>
    <xsl:choose>
      <xsl:when test="$meta/kf:folderDetails">
        <table class="info">
          <xsl:for-each select="$meta/kf:folderDetails">
            <tr>
              <th>Folder <xsl:value-of select="@folder"/></th>
              <td class="path">
                <xsl:apply-templates select="kf:name" mode="text"/>
                <xsl:if test="string(kf:location) != ''"><br/><xsl:apply-templates select="kf:location" mode="text"/></xsl:if>
              </td>
            </tr>
          </xsl:for-each>
        </table>
        <xsl:call-template name="folder-change-summaries">
          <xsl:with-param name="summaries" select="$meta/kf:changeSummaries[@set = 'all']"/>
        </xsl:call-template>
        <xsl:if test="$meta/kf:changeSummaries[@set = 'selected']">
          <p>The <xsl:value-of select="$meta/kf:changeSummaries[@set = 'selected']/@fileCount"/> selected files:</p>
          <xsl:call-template name="folder-change-summaries">
            <xsl:with-param name="summaries" select="$meta/kf:changeSummaries[@set = 'selected']"/>
          </xsl:call-template>
        </xsl:if>
      </xsl:when>
      <xsl:when test="$meta/kf:fileDetails or $meta/kf:changeSummaries">
        <table class="info">
          <xsl:for-each select="$meta/kf:fileDetails">
            <tr>
              <th>File <xsl:value-of select="@file"/></th>
              <td class="path">
                <xsl:apply-templates select="kf:name" mode="text"/>
                <xsl:if test="string(kf:location) != ''"><br/><xsl:apply-templates select="kf:location" mode="text"/></xsl:if>
                <xsl:if test="string(kf:lastModified) != ''"><br/>Last modified: <xsl:value-of select="kf:lastModified"/></xsl:if>
              </td>
            </tr>
          </xsl:for-each>
        </table>
        <xsl:apply-templates select="$meta/kf:changeSummaries"/>
        <xsl:for-each select="$meta/kf:changeSummaries/kf:changeSummary/kf:changeCount[@type = 'conflicts']">
          <p class="conflicts">Conflicts: <xsl:value-of select="@count"/></p>
        </xsl:for-each>
      </xsl:when>
      <xsl:otherwise>
        <p>The comparison has no result yet.</p>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template match="kf:changeSummaries">
    <table class="info">
      <tr><th>Files</th><th>Changed</th><th>Inserted</th><th>Removed</th><th>Unchanged</th></tr>
      <xsl:for-each select="kf:changeSummary">
        <tr>
          <td><xsl:value-of select="@files"/></td>
          <td><xsl:value-of select="kf:changeCount[@type = 'changed']/@blocks"/> blocks, <xsl:value-of select="kf:changeCount[@type = 'changed']/@lines"/> lines</td>
          <td><xsl:value-of select="kf:changeCount[@type = 'inserted']/@blocks"/> blocks, <xsl:value-of select="kf:changeCount[@type = 'inserted']/@lines"/> lines</td>
          <td><xsl:value-of select="kf:changeCount[@type = 'removed']/@blocks"/> blocks, <xsl:value-of select="kf:changeCount[@type = 'removed']/@lines"/> lines</td>
          <td>
            <xsl:choose>
              <xsl:when test="kf:changeCount[@type = 'unchanged']/@lines1"><xsl:value-of select="kf:changeCount[@type = 'unchanged']/@lines1"/> lines</xsl:when>
              <xsl:when test="kf:changeCount[@type = 'unchanged']"><xsl:value-of select="kf:changeCount[@type = 'unchanged']/@lines"/> lines</xsl:when>
              <xsl:otherwise><xsl:value-of select="kf:changeCount[@type = 'conflicts']/@count"/> conflicts</xsl:otherwise>
            </xsl:choose>
          </td>
        </tr>
      </xsl:for-each>
    </table>
  </xsl:template>
  <!-- The slide show: the summary (slide 1) and the slides, each a picture of one printed page. -->
  <xsl:template name="slideshow-summary">
    <xsl:variable name="meta" select="kf:metaData"/>
    <h1><xsl:value-of select="$meta/kf:title"/></h1>
    <nav class="slides">
      <xsl:choose>
        <xsl:when test="string($meta/kf:slide/@nextSlideUrl) != ''">
          <a id="next" href="{$meta/kf:slide/@nextSlideUrl}">Start the slide show &#8250;</a>
        </xsl:when>
        <xsl:otherwise><span class="off">No pages to show</span></xsl:otherwise>
      </xsl:choose>
      <span class="count"><xsl:value-of select="$meta/kf:slide/@count - 1"/> pages</span>
    </nav>
    <table class="info">
      <tr><th>Produced</th><td><xsl:value-of select="$meta/kf:date"/></td></tr>
      <xsl:for-each select="$meta/kf:fileDetails">
        <tr>
          <th>File <xsl:value-of select="@file"/></th>
          <td class="path">
            <xsl:call-template name="file-name"/>
            <xsl:if test="string(kf:location) != ''"><br/><xsl:apply-templates select="kf:location" mode="text"/></xsl:if>
            <br/>Last modified: <xsl:value-of select="kf:lastModified"/>
          </td>
        </tr>
      </xsl:for-each>
    </table>
    <xsl:apply-templates select="$meta/kf:changeSummaries"/>
  </xsl:template>

  <xsl:template name="slideshow-slide">
    <xsl:variable name="slide" select="kf:metaData/kf:slide"/>
    <nav class="slides">
      <xsl:choose>
        <xsl:when test="string($slide/@previousSlideUrl) != ''">
          <a id="previous" href="{$slide/@previousSlideUrl}">&#8249; Previous</a>
        </xsl:when>
        <xsl:otherwise><span class="off">&#8249; Previous</span></xsl:otherwise>
      </xsl:choose>
      <xsl:choose>
        <xsl:when test="string($slide/@nextSlideUrl) != ''">
          <a id="next" href="{$slide/@nextSlideUrl}">Next &#8250;</a>
        </xsl:when>
        <xsl:otherwise><span class="off">Next &#8250;</span></xsl:otherwise>
      </xsl:choose>
      <span class="count">Slide <xsl:value-of select="$slide/@number"/> of <xsl:value-of select="$slide/@count"/></span>
    </nav>
    <img class="slide" src="{$slide/@imgUrl}" width="{$slide/@imgWidth}" height="{$slide/@imgHeight}"
         alt="Page {$slide/@number - 1} of the comparison"/>
  </xsl:template>

</xsl:stylesheet>
